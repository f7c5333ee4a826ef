// Where the failure stop is called from: every check of maskgen has a fixed site, shown in the
// stop's line as two groups of four upper-case hex digits ("at 0004:0010"). The first group
// names the part of the program, the second the check inside it. A site's number never
// changes and no two checks share one, so the line a user reports points at one place. Every
// site of the program stands in this table, and the tests take theirs from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string_view>

namespace maskgen {

struct CodeSite {
  std::uint16_t segment;
  std::uint16_t offset;
  friend constexpr bool operator==(const CodeSite&, const CodeSite&) = default;
};

// "0004:0010", as the stop's line shows it.
inline void PrintTo(const CodeSite& site, std::ostream* os) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", unsigned{site.segment}, unsigned{site.offset});
  *os << text;
}

// What the check at a site guards: the operation and the file that the failure stop's line on
// standard error names ("cannot write pic.MSK: ..."). The enum and its table come from this
// one list, so a new task is one row here, with its words and the file it names.
enum class TaskFile : std::uint8_t { None, Picture, MaskFile };

// clang-format off
#define MASKGEN_SITE_TASKS(X)                                                                  \
  /* a site outside the table */                                                               \
  X(Unknown,      None,     "stopped")                                                         \
  /* a read of the picture */                                                                  \
  X(ReadPicture,  Picture,  "cannot read ")                                                    \
  /* its creation, or opening in place */                                                      \
  X(CreateMask,   MaskFile, "cannot create ")                                                  \
  /* a write to the mask file */                                                               \
  X(WriteMask,    MaskFile, "cannot write ")                                                   \
  /* its close */                                                                              \
  X(CloseMask,    MaskFile, "cannot close ")                                                   \
  /* it taking its name */                                                                     \
  X(NameMask,     MaskFile, "cannot put the new mask file in place as ")                       \
  /* stdout holding the listing */                                                             \
  X(WriteListing, None,     "cannot write the listing")                                        \
  /* stdout with other text */                                                                 \
  X(WriteOutput,  None,     "cannot write to standard output")                                 \
  /* a request for memory */                                                                   \
  X(TakeMemory,   None,     "stopped")                                                         \
  /* the window's display */                                                                   \
  X(ShowPicture,  None,     "cannot show the picture")                                         
// clang-format on

enum class SiteTask : std::uint8_t {
#define MASKGEN_SITE_TASK_ENUMERATOR(name, file, words) name,
  MASKGEN_SITE_TASKS(MASKGEN_SITE_TASK_ENUMERATOR)
#undef MASKGEN_SITE_TASK_ENUMERATOR
};

struct TaskFacts {
  SiteTask task;
  TaskFile file;           // the file whose name follows the words, if any
  std::string_view words;  // the start of the stop's line: what failed
};

inline constexpr TaskFacts kTaskFacts[] = {
#define MASKGEN_SITE_TASK_ROW(name, file, words) {SiteTask::name, TaskFile::file, words},
    MASKGEN_SITE_TASKS(MASKGEN_SITE_TASK_ROW)
#undef MASKGEN_SITE_TASK_ROW
};
#undef MASKGEN_SITE_TASKS

constexpr bool TaskRowsInOrder() {
  for (std::size_t row = 0; row < std::size(kTaskFacts); ++row) {
    if (static_cast<std::size_t>(kTaskFacts[row].task) != row) return false;
  }
  return true;
}
static_assert(TaskRowsInOrder(), "each SiteTask is its row in kTaskFacts");

constexpr const TaskFacts& Facts(SiteTask task) {
  const auto row = static_cast<std::size_t>(task);
  return row < std::size(kTaskFacts) ? kTaskFacts[row] : kTaskFacts[0];
}

// Every site of the program, once: its name (kSite...), its two numbers and its task. The
// constants, kEverySite and kSiteTasks below are all made from this one list, so a site added
// here is in each of them and a site cannot be in one and missing from another.
// clang-format off
#define MASKGEN_CODE_SITES(X)                                                                  \
  /* 0001: the GIF stream reader, and the message shown when it refuses a header. */           \
  X(Header,              0x0001, 0x0010, ReadPicture)                                          \
  X(GlobalMap,           0x0001, 0x0020, ReadPicture)                                          \
  X(Introducer,          0x0001, 0x0030, ReadPicture)                                          \
  X(Descriptor,          0x0001, 0x0040, ReadPicture)                                          \
  X(LocalMap,            0x0001, 0x0050, ReadPicture)                                          \
  X(CodeSize,            0x0001, 0x0060, ReadPicture)                                          \
  X(ExtensionLabel,      0x0001, 0x0070, ReadPicture)                                          \
  X(ExtensionFixedPart,  0x0001, 0x0080, ReadPicture)                                          \
  X(ExtensionLength,     0x0001, 0x0090, ReadPicture)                                          \
  X(ExtensionData,       0x0001, 0x00A0, ReadPicture)                                          \
  X(RejectionWrite,      0x0001, 0x00B0, WriteOutput)                                          \
  X(RejectionFlush,      0x0001, 0x00C0, WriteOutput)                                          \
  /* 0002: the LZW raster decoder. */                                                          \
  X(RasterLength,        0x0002, 0x0010, ReadPicture)  /* a sub-block's length byte */         \
  X(RasterData,          0x0002, 0x0020, ReadPicture)  /* the sub-block's bytes */             \
  X(CodeTable,           0x0002, 0x0030, TakeMemory)   /* memory for the code table */         \
  X(Strings,             0x0002, 0x0060, TakeMemory)   /* memory for the decoded pixels */     \
  /* 0003: the run. */                                                                         \
  X(NoParameter,         0x0003, 0x0010, WriteOutput)                                          \
  X(BeforeMessage,       0x0003, 0x0020, WriteOutput)  /* standard output flushed first */     \
  X(FinalFlush,          0x0003, 0x0030, WriteOutput)                                          \
  /* 0004: the mask file and the listing. */                                                   \
  X(MaskCreate,          0x0004, 0x0010, CreateMask)                                           \
  X(TitleLine,           0x0004, 0x0020, WriteMask)                                            \
  X(CountLine,           0x0004, 0x0030, WriteMask)                                            \
  X(ListingCount,        0x0004, 0x0040, WriteListing)                                         \
  X(OpeningBrace,        0x0004, 0x0050, WriteMask)                                            \
  X(ListingLine,         0x0004, 0x0060, WriteListing)                                         \
  X(MaskLine,            0x0004, 0x0070, WriteMask)                                            \
  X(ClosingBrace,        0x0004, 0x0080, WriteMask)                                            \
  X(MaskEnd,             0x0004, 0x0090, WriteMask)                                            \
  X(ListingEnd,          0x0004, 0x00A0, WriteListing)                                         \
  X(MaskClose,           0x0004, 0x00B0, CloseMask)                                            \
  X(MaskRename,          0x0004, 0x00C0, NameMask)                                             \
  /* 0005: the keyboard pause. Before a listing pause the listing so far is handed over;       \
     before a picture pause standard output holds nothing. */                                  \
  X(FlushBeforePause,    0x0005, 0x0010, WriteListing)                                         \
  /* 0007: --help and --version. */                                                            \
  X(OptionText,          0x0007, 0x0010, WriteOutput)                                          \
  X(OptionFlush,         0x0007, 0x0020, WriteOutput)                                          \
  /* 0008: memory for the standard library's own allocations. */                               \
  X(Memory,              0x0008, 0x0010, TakeMemory)                                           \
  /* 0009: the window's display server. */                                                     \
  X(DisplayBroken,       0x0009, 0x0010, ShowPicture)  /* the X connection broke */            \
  X(DisplayRefused,      0x0009, 0x0020, ShowPicture)  /* X refused a request */               \
  X(DisplayQuit,         0x0009, 0x0030, ShowPicture)  /* SDL saw the display end */      \
  X(WindowMemory,        0x0009, 0x0040, TakeMemory)   /* no room for the window's calls */
// clang-format on

#define MASKGEN_SITE_CONSTANT(name, segment, offset, task) \
  inline constexpr CodeSite kSite##name{segment, offset};
MASKGEN_CODE_SITES(MASKGEN_SITE_CONSTANT)
#undef MASKGEN_SITE_CONSTANT

inline constexpr CodeSite kEverySite[] = {
#define MASKGEN_SITE_ITEM(name, segment, offset, task) kSite##name,
    MASKGEN_CODE_SITES(MASKGEN_SITE_ITEM)
#undef MASKGEN_SITE_ITEM
};

struct SiteAndTask {
  CodeSite site;
  SiteTask task;
};

inline constexpr SiteAndTask kSiteTasks[] = {
#define MASKGEN_SITE_TASK(name, segment, offset, task) {kSite##name, SiteTask::task},
    MASKGEN_CODE_SITES(MASKGEN_SITE_TASK)
#undef MASKGEN_SITE_TASK
};

constexpr SiteTask TaskOf(CodeSite site) {
  for (const SiteAndTask& known : kSiteTasks) {
    if (known.site == site) return known.task;
  }
  return SiteTask::Unknown;
}

constexpr bool NoSiteTwice() {
  constexpr std::size_t kCount = std::size(kEverySite);
  for (std::size_t i = 0; i < kCount; ++i) {
    for (std::size_t j = i + 1; j < kCount; ++j) {
      if (kEverySite[i] == kEverySite[j]) return false;
    }
  }
  return true;
}
static_assert(NoSiteTwice(), "two checks of maskgen share a code site");

// The list names a task for each site; none may be the one kept for sites outside it.
constexpr bool EverySiteHasATask() {
  for (const SiteAndTask& known : kSiteTasks) {
    if (known.task == SiteTask::Unknown) return false;
  }
  return true;
}
static_assert(EverySiteHasATask(), "each site of maskgen needs a task");

#undef MASKGEN_CODE_SITES

}  // namespace maskgen
