// Converting the source on several threads, for a run without echo from a regular file, whose
// reads never wait for input. The run's thread reads the source into pieces of whole lines;
// builder threads turn each piece into its records, each in a room of its own; the run's thread
// takes the pieces back in the order of the text, counts their lines and hands their records to
// the record file, one hand-over per piece. The run ends at the first way out in the order of
// the text, exactly where the line loop ends: the records of the lines before it are stored and
// no others, and the line counts, the length of a line too long and the lines cut by TABs are
// those the line loop would have.
//
// A line longer than a whole piece cannot be handed to a builder; the run then stores what
// came before it and leaves the rest of the source, from that line on, to the line loop.
//
// Every block and every builder thread is taken when the converter is made, before the record
// file is opened; without them the run keeps to the line loop (ready() is false). The builders
// take no signals, so ending signals reach the run's thread; they test for one before every line,
// as the line loop does.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "justbin/convert_line.h"
#include "justbin/line_reader.h"
#include "justbin/memory_block.h"
#include "justbin/record_file.h"
#include "justbin/thread_sync.h"

namespace justbin {

// A piece is one read of the source. Its room for records is taken whole but only touched as
// far as its records go; it holds the records of lines of 32 bytes on average at the largest
// width. Of the rest of a piece of shorter lines the run's thread builds the records itself,
// and the pieces after it are read smaller.
inline constexpr std::size_t kPieceTextSize = std::size_t{1} << 19;
inline constexpr std::size_t kPieceRecordsSize = std::size_t{1} << 22;
inline constexpr unsigned kMostBuilders = 4;

// How many builder threads to start: one fewer than the processors this process may run on,
// and at most kMostBuilders.
unsigned BuilderCount();

// How the conversion ended. left_to_lines: a line longer than a piece was met, and the line
// loop goes on from the bytes in `unread` (read from the source already, starting with that
// line); otherwise `outcome` ends the run as the line loop's last outcome would, RecordWritten
// when the source is exhausted.
struct PiecesEnd {
  LineOutcome outcome = LineOutcome::RecordWritten;
  int read_error = 0;  // the system's error number, for ReadFailed
  bool left_to_lines = false;
  std::string_view unread;
};

class PieceConverter {
 public:
  PieceConverter(std::uint8_t width, unsigned builders, std::size_t text_size = kPieceTextSize,
                 std::size_t records_size = kPieceRecordsSize);
  PieceConverter(const PieceConverter&) = delete;
  PieceConverter& operator=(const PieceConverter&) = delete;
  ~PieceConverter();

  // True when the blocks could be had and at least one builder runs.
  bool ready() const { return builders_ > 0; }

  // Converts the source from its start; call it once, and only when ready(). `unread` stays
  // valid as long as the converter.
  PiecesEnd Convert(RunState& run, SourceInput& source, RecordFile& dest);

 private:
  struct Piece {
    MemoryBlock text;            // bytes of the source
    MemoryBlock records;         // the room for their records
    ObjectBlock<CutMarks> cuts;  // which of them are cut short by TABs
    std::string_view lines;      // the whole lines in `text` to convert
    PieceResult result;
    bool built = false;  // under mutex_
  };
  enum class FillResult {
    Given,
    GivenLast,
    SourceEnd,
    ReadFailed,
    EndingSignal,
    LineTooLongForPiece
  };

  bool TakeBlocks(unsigned pieces);
  void StartBuilders(unsigned count);
  static void* BuilderMain(void* self);
  void BuilderLoop();

  FillResult Fill(Piece& piece, SourceInput& source, int& read_error);
  void GiveToBuilders(Piece& piece);
  void AwaitBuilt(Piece& piece);
  bool Collect(Piece& piece, RunState& run, RecordFile& dest, PiecesEnd& end);

  std::uint8_t width_;
  std::size_t record_size_;
  std::size_t text_size_;
  std::size_t records_size_;         // whole records
  std::size_t read_size_;            // how much of the source a piece takes unless a line is longer
  Piece pieces_[kMostBuilders + 3];  // the first piece_count_ have their blocks
  unsigned piece_count_ = 0;

  // The reading, on the run's thread.
  std::string_view carried_;  // the start of a line whose end is not read yet
  LineEnd line_end_;          // open when the last piece ended with a CR

  // Shared with the builders, under mutex_.
  Mutex mutex_;
  Condition work_given_;
  Condition piece_built_;
  std::uint64_t given_ = 0;  // pieces given to the builders, in the order of the text
  std::uint64_t taken_ = 0;  // pieces a builder has taken
  bool quit_ = false;
  pthread_t threads_[kMostBuilders] = {};
  unsigned builders_ = 0;
};

}  // namespace justbin
