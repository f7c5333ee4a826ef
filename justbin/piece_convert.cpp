#include "justbin/piece_convert.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "justbin/ending_signals.h"

namespace justbin {
namespace {

// A builder needs little stack: a line and its record at a time.
constexpr std::size_t kBuilderStackSize = std::size_t{1} << 19;

// Every piece's text and room for records are taken with their margins behind them.
constexpr PieceMargins kPieceMargins{true, true};

// The last CR or LF in [from, to), or null.
const char* FindLastLineEnd(const char* from, const char* to) {
  while (to != from) {
    --to;
    if (IsLineEnd(*to)) return to;
  }
  return nullptr;
}

PiecesEnd EndedBy(LineOutcome how, int read_error = 0) {
  PiecesEnd end;
  end.outcome = how;
  end.read_error = read_error;
  return end;
}

}  // namespace

unsigned BuilderCount() {
  cpu_set_t usable;
  if (sched_getaffinity(0, sizeof usable, &usable) != 0) return 0;
  const int processors = CPU_COUNT(&usable);
  return static_cast<unsigned>(std::clamp(processors - 1, 0, static_cast<int>(kMostBuilders)));
}

PieceConverter::PieceConverter(std::uint8_t width, unsigned builders, std::size_t text_size,
                               std::size_t records_size)
    : width_(width),
      record_size_(std::size_t{width} + 1),
      text_size_(std::max<std::size_t>(text_size, 1)),
      records_size_(records_size / record_size_ * record_size_),
      read_size_(text_size_) {
  builders = std::min(builders, kMostBuilders);
  if (builders == 0 || records_size_ == 0) return;
  // A piece for every builder, one more that is read while they build, and two whose records
  // the writer may still hold. More pieces in flight measured slower: their records no longer
  // stay in the caches until they are stored.
  if (!TakeBlocks(builders + 3)) return;
  StartBuilders(builders);
}

PieceConverter::~PieceConverter() {
  {
    MutexLock lock(mutex_);
    quit_ = true;
  }
  work_given_.NotifyAll();
  for (unsigned i = 0; i < builders_; ++i) pthread_join(threads_[i], nullptr);
}

bool PieceConverter::TakeBlocks(unsigned pieces) {
  for (unsigned i = 0; i < pieces; ++i) {
    // Left unset: only the bytes read and the records built are ever looked at.
    pieces_[i].text = TakeBlock(text_size_ + kReadableMargin);
    pieces_[i].records = TakeBlock(records_size_ + kWritableMargin);
    pieces_[i].cuts = TakeObject<CutMarks>();
    if (pieces_[i].text == nullptr || pieces_[i].records == nullptr || pieces_[i].cuts == nullptr) {
      for (unsigned j = 0; j <= i; ++j) pieces_[j] = Piece{};
      return false;
    }
  }
  piece_count_ = pieces;
  return true;
}

// Builders that cannot be started are no failure: those that can do the work.
void PieceConverter::StartBuilders(unsigned count) {
  while (builders_ < count &&
         StartThreadWithoutSignals(threads_[builders_], &PieceConverter::BuilderMain, this,
                                   kBuilderStackSize)) {
    ++builders_;
  }
}

void* PieceConverter::BuilderMain(void* self) {
  static_cast<PieceConverter*>(self)->BuilderLoop();
  return nullptr;
}

// Pieces are taken in the order they were given; a builder finishes every piece given before
// it quits.
void PieceConverter::BuilderLoop() {
  MutexLock lock(mutex_);
  while (true) {
    work_given_.Wait(lock, [this] { return taken_ < given_ || quit_; });
    if (taken_ == given_) return;
    Piece& piece = pieces_[taken_++ % piece_count_];
    lock.Unlock();
    piece.result = ConvertPiece(piece.lines, width_, piece.records.get(), records_size_,
                                *piece.cuts, kPieceMargins);
    lock.Lock();
    piece.built = true;
    piece_built_.NotifyOne();
  }
}

void PieceConverter::GiveToBuilders(Piece& piece) {
  {
    MutexLock lock(mutex_);
    piece.built = false;
    ++given_;
  }
  work_given_.NotifyOne();
}

void PieceConverter::AwaitBuilt(Piece& piece) {
  MutexLock lock(mutex_);
  piece_built_.Wait(lock, [&piece] { return piece.built; });
}

// Reads into `piece`, after the start of a line carried over from the piece before, until it
// holds a line end (in reads of read_size_; a long line may take the whole piece), and gives it
// to the builders up to its last line end; what follows is carried over to the next piece. At
// the end of the source the last line needs no line end. A line cut short by a failed read or a
// ending signal is not converted, as in the line reader.
PieceConverter::FillResult PieceConverter::Fill(Piece& piece, SourceInput& source,
                                                int& read_error) {
  char* const text = piece.text.get();
  std::copy(carried_.begin(), carried_.end(), text);
  std::size_t size = carried_.size();
  std::size_t begin = 0;  // 1 when the first byte is the LF of a CR that ended the last piece
  while (size < text_size_) {
    const ReadResult got = source.Read(text + size, std::min(read_size_, text_size_ - size));
    switch (got.status) {
      case ReadStatus::Data:
        break;
      case ReadStatus::End:
        if (size == begin) return FillResult::SourceEnd;
        piece.lines = std::string_view(text + begin, size - begin);
        GiveToBuilders(piece);
        return FillResult::GivenLast;
      case ReadStatus::Failed:
        read_error = got.error;
        return FillResult::ReadFailed;
      case ReadStatus::EndingSignal:
        return FillResult::EndingSignal;
    }
    // The end is open only after a piece that ended with its CR, so nothing is carried over
    // and these bytes start the piece's text.
    begin += line_end_.Close(text[size]);
    // Only the bytes just read can hold a line end: the rest are of one unfinished line.
    const std::size_t read_from = size;
    size += std::min(got.count, text_size_ - size);
    const char* last_end = FindLastLineEnd(text + std::max(read_from, begin), text + size);
    if (last_end == nullptr) continue;
    // No LF follows a last CR here, so the line end is that one byte; a CR that ends the bytes
    // read leaves it open.
    const char* after = line_end_.Pass(last_end, text + size);
    piece.lines = std::string_view(text + begin, static_cast<std::size_t>(after - (text + begin)));
    carried_ = std::string_view(after, static_cast<std::size_t>(text + size - after));
    GiveToBuilders(piece);
    return FillResult::Given;
  }
  carried_ = std::string_view(text + begin, size - begin);
  return FillResult::LineTooLongForPiece;
}

// Takes back a built piece in the order of the text: counts its lines, hands its records to the
// record file and ends the run at a way out met in it. When the room for its records ran out,
// the rest of its lines are built here once the records before them are stored. False when the
// run ends with this piece.
bool PieceConverter::Collect(Piece& piece, RunState& run, RecordFile& dest, PiecesEnd& end) {
  PieceResult result = piece.result;
  while (true) {
    run.LineCount += result.records;
    if (!dest.HandOverRecords(piece.records.get(), result.records * record_size_,
                              piece.cuts.get())) {
      end = EndedBy(LineOutcome::WriteFailed);
      return false;
    }
    if (result.rest.empty()) break;
    // Lines this short for the width: the pieces read from now on are half as large.
    read_size_ = std::min(read_size_, std::max(piece.lines.size() / 2, text_size_ / 64 + 1));
    if (!dest.Flush()) {
      end = EndedBy(LineOutcome::WriteFailed);
      return false;
    }
    result = ConvertPiece(result.rest, width_, piece.records.get(), records_size_, *piece.cuts,
                          kPieceMargins);
  }
  if (result.outcome != LineOutcome::RecordWritten) {
    run.LastLength = result.last_length;
    end = EndedBy(result.outcome);
    return false;
  }
  if (result.text_ended) {
    end = EndedBy(LineOutcome::RecordWritten);
    return false;
  }
  return true;
}

// The run's thread reads a piece whenever one is free, and otherwise takes back the oldest one
// given. Two pieces are kept back for the writer, which may still hold the records of the two
// pieces taken back last.
PiecesEnd PieceConverter::Convert(RunState& run, SourceInput& source, RecordFile& dest) {
  PiecesEnd end;
  bool reading = true;
  bool ended = false;           // a piece ended the run
  std::uint64_t filled = 0;     // pieces given to the builders
  std::uint64_t collected = 0;  // pieces taken back
  while (true) {
    if (reading && filled + 2 < collected + piece_count_) {
      if (PendingEndingSignal() != 0) {
        end = EndedBy(LineOutcome::EndingSignal);
        reading = false;
        continue;
      }
      int read_error = 0;
      switch (Fill(pieces_[filled % piece_count_], source, read_error)) {
        case FillResult::Given:
          ++filled;
          continue;
        case FillResult::GivenLast:
          ++filled;
          end = EndedBy(LineOutcome::RecordWritten);
          break;
        case FillResult::SourceEnd:
          end = EndedBy(LineOutcome::RecordWritten);
          break;
        case FillResult::ReadFailed:
          end = EndedBy(LineOutcome::ReadFailed, read_error);
          break;
        case FillResult::EndingSignal:
          end = EndedBy(LineOutcome::EndingSignal);
          break;
        case FillResult::LineTooLongForPiece:
          end.left_to_lines = true;
          end.unread = carried_;
          break;
      }
      reading = false;
      continue;
    }
    if (collected == filled) break;
    Piece& piece = pieces_[collected++ % piece_count_];
    AwaitBuilt(piece);
    // Once a piece ends the run, the pieces after it are waited for but not stored.
    if (!ended && !Collect(piece, run, dest, end)) {
      ended = true;
      reading = false;
    }
  }
  return end;
}

}  // namespace justbin
