#pragma once

// A small modal RS274/NGC reader: it follows, line by line, the part of an
// interpreter's state that decides what an arc line means (motion mode, plane,
// distance modes, units, the position of every axis) and hands out each arc
// as a move relative to its start. LinuxCNC's interpreter is the reference
// for meaning; grbl and Marlin files read the same way (E, M82/M83).
//
// Lines are read the way rs274 reads them: words in any order and case,
// blanks anywhere between and inside words ("X 1 . 5"), comments in
// parentheses and after ';', N numbers, a leading block-delete '/', lines of
// only '%'.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/decimal.h"

namespace tessaro {

// The axes, in this order everywhere: X Y Z A B C U V W and a printer's E.
inline constexpr int kAxisCount = 10;
inline constexpr char kAxisLetters[kAxisCount + 1] = "XYZABCUVWE";
inline constexpr int kAxisX = 0, kAxisY = 1, kAxisZ = 2, kAxisE = 9;

// Axis index of an upper-case letter, -1 for a letter that is no axis.
// Inline, a table rather than a search of kAxisLetters: the reader asks for
// every word several times per line.
inline int AxisOfLetter(char letter) {
  static constexpr auto kTable = [] {
    std::array<signed char, 256> table{};
    for (signed char& entry : table) entry = -1;
    for (int axis = 0; axis < kAxisCount; ++axis) {
      table[static_cast<unsigned char>(kAxisLetters[axis])] = static_cast<signed char>(axis);
    }
    return table;
  }();
  return kTable[static_cast<unsigned char>(letter)];
}

// Whether the axis is a length (converted by G20/G21 and measured by the
// tolerance); A, B, C are angles.
inline bool IsLinearAxis(int axis) {
  return axis < 3 || axis > 5;
}

// One word of a line.
struct GcodeWord {
  char letter = 0;          // upper case
  bool literal = false;     // a plain number
  bool expression = false;  // a parameter or an expression ('#', '['); neither: no number at all
  bool exact = false;       // `decimal` holds the number (at most 18 digits)
  Decimal decimal;          // as written, when exact
  double value = 0.0;       // as written, when literal
  std::uint32_t begin = 0;  // the letter's offset in the line
  std::uint32_t end = 0;    // one past the number's last byte
};

// Where the words of `line` begin, as the general reader reads them: past a
// block-delete '/'; the line's size for a line of only '%', which holds none.
std::size_t FirstWordAt(std::string_view line);

// Reads the word of `line` at or after `at` into `word` (cleared first) as
// the general reader does, and moves `at` past it; false, with `at` at the
// line's end, when no word is left. Tells nothing of what else the line holds
// (parameters, an O word).
bool NextGcodeWord(std::string_view line, std::size_t& at, GcodeWord& word);

// The words of a line, in order: a list, or for a long line its text, read
// again word by word on every walk, so that its words take no memory.
class GcodeWords {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = GcodeWord;
    using difference_type = std::ptrdiff_t;
    using pointer = const GcodeWord*;
    using reference = const GcodeWord&;

    const GcodeWord& operator*() const { return stored_ != nullptr ? *stored_ : word_; }
    const GcodeWord* operator->() const { return &**this; }
    Iterator& operator++() {
      if (stored_ != nullptr) {
        ++stored_;
      } else {
        done_ = !NextGcodeWord(line_, at_, word_);
      }
      return *this;
    }
    bool operator==(const Iterator& other) const {
      return stored_ != nullptr || other.stored_ != nullptr ? stored_ == other.stored_
                                                            : done_ == other.done_;
    }

   private:
    friend class GcodeWords;
    const GcodeWord* stored_ = nullptr;  // the word in a list, or null when read from text
    std::string_view line_;
    std::size_t at_ = 0;
    GcodeWord word_;
    bool done_ = true;
  };

  // The words in `words`, which must outlive this.
  GcodeWords(const std::vector<GcodeWord>& words)  // NOLINT: a list stands for its words
      : stored_(&words) {}
  // The words of `line` (any line; its text must outlive this), read as
  // they are walked.
  static GcodeWords OfText(std::string_view line) {
    GcodeWords words;
    words.line_ = line;
    return words;
  }

  Iterator begin() const {
    Iterator it;
    if (stored_ != nullptr) {
      it.stored_ = stored_->data();
      // An empty list has no data() to compare with end()'s: make both equal.
      if (stored_->empty()) it.stored_ = &end_marker_;
      return it;
    }
    it.line_ = line_;
    it.at_ = FirstWordAt(line_);
    it.done_ = !NextGcodeWord(line_, it.at_, it.word_);
    return it;
  }
  Iterator end() const {
    Iterator it;
    if (stored_ != nullptr)
      it.stored_ = stored_->empty() ? &end_marker_ : stored_->data() + stored_->size();
    return it;
  }
  // The list, or null for words read from a line's text.
  const std::vector<GcodeWord>* list() const { return stored_; }
  // How many words; walks the text of a long line.
  std::size_t size() const;
  // The word at `index` (< size()), by value; walks the text of a long line.
  GcodeWord operator[](std::size_t index) const;

 private:
  GcodeWords() = default;
  const std::vector<GcodeWord>* stored_ = nullptr;
  std::string_view line_;
  static inline const GcodeWord end_marker_{};
};

// G17, G18, G19. The first and second axes are those of LinuxCNC's canonical
// arc: X,Y for XY, Z,X for ZX, Y,Z for YZ; G2 turns clockwise from the first
// towards the negative second axis.
enum class ArcPlane { kXY, kZX, kYZ };

// The axes of a plane: first, second, and the axis square to it.
struct PlaneAxes {
  int first, second, normal;
};
constexpr PlaneAxes AxesOf(ArcPlane plane) {
  switch (plane) {
    case ArcPlane::kXY:
      return {kAxisX, kAxisY, kAxisZ};
    case ArcPlane::kZX:
      return {kAxisZ, kAxisX, kAxisY};
    case ArcPlane::kYZ:
      break;
  }
  return {kAxisY, kAxisZ, kAxisX};
}

// An arc line, relative to where it starts, in the program's units.
struct ArcMove {
  ArcPlane plane = ArcPlane::kXY;
  bool clockwise = true;      // G2
  int turns = 1;              // P: 1 + the number of extra full turns
  bool radius_form = false;   // R given, else a centre
  double radius = 0.0;        // R as written (negative: the longer arc)
  double centre[2] = {0, 0};  // centre - start along the plane's first and second axis
  bool inch = false;          // G20 in force
  bool block_delete = false;  // the line starts with '/'

  bool named[kAxisCount] = {};     // the axis has a word on the line
  bool relative[kAxisCount] = {};  // written as increments (G91; M83 for E)
  double delta[kAxisCount] = {};   // end - start
  double start[kAxisCount] = {};   // where it starts, for the axes written absolutely
  // What the last segment writes for an axis that moves: the end as written
  // (absolute) or the increment (relative). `end_exact` false: no exact
  // decimal is known (an absolute axis whose start came from a unit change),
  // so the end is printed from `start + delta`.
  Decimal end[kAxisCount] = {};
  bool end_exact[kAxisCount] = {};
};

// What a line turned out to be.
enum class LineKind {
  kOther,    // anything that is not an arc; the modal state is updated
  kArc,      // an arc: see arc(); the position is already at its end
  kRefused,  // an arc (or a line) whose meaning cannot be computed: see refusal()
};

class GcodeReader {
 public:
  GcodeReader();

  // What makes a line more than plain words, for the refusal of an arc on
  // it (what Tokenize notes first).
  enum class Unreadable : std::uint8_t {
    kNone,
    kComputed,    // a parameter or expression: '#', '['
    kNotANumber,  // a word whose value is no number ("Inan", "I10.0.0", "I" alone)
    kAssignment,  // '=' after a word ("R10=400")
    kStray,       // a character no word begins with ("-" in "X1-2", "*12")
  };

  // Reads the next line (no line terminator) and updates the modal state.
  // A refused line leaves the state unspecified: the caller stops there.
  // Any view will do: it is copied where ReadPadded may read past its end.
  LineKind Read(std::string_view line);

  // Read for a line followed by at least kReadPadding readable bytes (of any
  // value), as LineReader hands out: the common plain lines ("G1 X.. Y..",
  // "N5 G2 X.. Y.. I.. J.. E.. F..") are read by a fast path that finds the
  // words' letters many bytes at a time and loads each number in eight;
  // every other line by the general reader. The results are the same as
  // Read's.
  LineKind ReadPadded(std::string_view line);

  // Read by the general reader alone, for comparing the fast path against.
  LineKind ReadGeneral(std::string_view line);

  // The bytes ReadPadded may read past the end of its line.
  static constexpr std::size_t kReadPadding = 16;

  // Lines longer than this are read in passes over their text instead of
  // into a list of words (40 bytes a word): a 50 MB line of "G1 X1 Y1 "
  // made a list of 220 MB.
  static constexpr std::size_t kWordListLimit = 4096;

  // The words of the line last read, in order; valid while that line's text
  // is.
  GcodeWords words() const {
    return long_line_.data() != nullptr ? GcodeWords::OfText(long_line_) : GcodeWords(words_);
  }
  // Hands the word list of the line last read to `words` (when words()
  // has a list), taking the vector `words` held in exchange: no copy of the
  // words, and the list keeps its memory for the lines to come. words() is
  // then unspecified until the next Read.
  void HandOverWords(std::vector<GcodeWord>& words) { words.swap(words_); }
  // The arc of the line last read, when Read returned kArc.
  const ArcMove& arc() const { return arc_; }
  // Why the line last read was refused, one short sentence.
  const std::string& refusal() const { return refusal_; }

  // The modal state, for tests and for the run's last kept point.
  bool PositionKnown(int axis) const { return positions_[axis].known; }
  double Position(int axis) const { return positions_[axis].value; }
  bool Inch() const { return inch_; }
  bool Absolute() const { return absolute_; }

 private:
  struct AxisState {
    bool known = false;
    bool exact = false;  // `decimal` is the value
    double value = 0.0;
    Decimal decimal;
  };
  enum class Motion { kNone, kRapid, kLinear, kClockwise, kCounterclockwise, kOther };
  // What the modal codes of a line ask for that ApplyModes applies after
  // reading them all, in rs274's order; -1: not on the line.
  struct LineModes {
    int units = -1, distance = -1, centre = -1, extrusion = -1;
    bool g92 = false, g52 = false;
  };

  // a + b - c: known when all three are, exact when all three are and the
  // sum fits a Decimal.
  static AxisState Shifted(const AxisState& a, const AxisState& b, const AxisState& c);

  void Tokenize(std::string_view line);
  // ReadArc's refusal of an arc on a line Tokenize could not read.
  LineKind RefuseUnreadable();
  bool ReadPlainLine(std::string_view line);
  // What ReadPlainLine has read of its line so far.
  struct PlainLine {
    std::uint32_t letters = 0;  // LetterBit of each word's letter
    std::uint8_t count = 0;     // the words read
    int motion = -1;            // G code x10 of the motion word, or -1
  };
  // Reads the word of a plain line whose letter is at `p`: the end of its
  // number, or null when it is no word a plain line may hold.
  const char* ReadPlainWord(const char* text, const char* p, const char* stop, PlainLine& plain);
  void NoteSubroutine(std::string_view rest);
  LineKind Refuse(std::string reason);
  bool ApplyModes();
  // ApplyModes for a G code of the line (`code`, times ten, of `word`): the
  // modes it sets at once, and in `modes` those applied after the line's
  // codes are read. False: refused.
  bool NoteGCode(int code, const GcodeWord& word, LineModes& modes);
  // The position is unknown after this line, for the code of `word`.
  void ForgetAfterLine(const GcodeWord& word);
  // Applies `modes`, then the motion word of the line.
  void ApplyLineModes(const LineModes& modes);
  // The motion mode the line's motion word (G code x10, -1: none) leaves.
  void SetMotion(int code);
  LineKind ApplyMove();
  // ApplyMove for a line ReadPlainLine read, from the letters it noted: no
  // G10/G28/G30/G52/G92/G53 or other G code, M or O word and nothing unread
  // on such a line.
  LineKind ApplyPlainMove();
  LineKind ReadArc();
  // ReadArc's refusals for the modes in force and the facts of the line:
  // kRefused with refusal_ set, else kArc.
  LineKind CheckArcModes();
  // ReadArc for the centre (I, J, K), radius (R) and turns (P) words: into
  // arc_, and `centre` the last I, J or K along the plane's two axes. False:
  // refused.
  bool ReadArcWords(const PlaneAxes& axes, double centre[2]);
  // ReadArc for the axis words and the plane's axes. False: refused.
  bool ReadArcAxes(const PlaneAxes& axes);
  // The word of `axis` (written as increments when `relative`) noted in
  // arc_: named, relative, its end and its move. False, the move unset, when
  // it is written absolutely and its start is unknown.
  static bool NameArcAxis(ArcMove& arc, int axis, const GcodeWord& word, const AxisState& position,
                          bool relative);
  // For a plane axis of arc_: its end when the line does not name it (where
  // it is). False when it is absolute (`absolute`) and its start unknown.
  bool PlaneAxisEnd(int axis, bool absolute);
  // ReadArc for a line ReadPlainLine read, looking the words up by letter;
  // every line it would refuse goes to ReadArc, which says why.
  LineKind ReadPlainArc();
  // The word of `letter` on a line ReadPlainLine read, which has one.
  const GcodeWord& PlainWord(char letter) const;
  // The axes the last arc set in arc_ back to an ArcMove's defaults.
  void ClearArcAxes();
  // ReadPlainArc for the axis words (`axis_letters`, LetterBit of each) and
  // the plane's axes. False when ReadArc must say why it refuses the arc.
  bool PlainArcAxes(std::uint32_t axis_letters, const PlaneAxes& axes);
  // Moves the axes of a plain arc line (`axis_letters`) to its end.
  void MovePlainArcAxes(std::uint32_t axis_letters);
  bool CentreOffset(double value, int plane_axis, double& offset) const;
  void SetUnits(bool inch);
  void MoveAxis(int axis, const GcodeWord& word, bool relative);
  // The position of every axis, or of one, is unknown from here on, `why`
  // (see unknown_after_).
  void ForgetAll(std::string_view why);
  void Forget(int axis, std::string_view why);
  // G92 (`g92`) or G52 with the axis words of the line.
  void ApplyAxisOffsets(bool g92);
  // Why the start of an arc is unknown on the axes `first` and `second`, at
  // least one of them unknown (`second` -1: only `first`, which is), for its
  // refusal: "after G28" when both are unknown for one reason; else the axis
  // is named ("Y after G28", "X after G28, Y not set yet").
  std::string WhyUnknown(int first, int second) const;
  // Notes the axes whose letters stand in `rest`, the part of the line the
  // reader could not read.
  void NoteUnreadAxes(std::string_view rest);

  std::vector<GcodeWord> words_;
  // The line last read by the general reader when it is longer than
  // kWordListLimit (its words are not in words_), else null.
  std::string_view long_line_;
  ArcMove arc_;
  std::string refusal_;
  std::string padded_;  // Read's copy of its line, with kReadPadding bytes after it

  AxisState positions_[kAxisCount];
  // Why each axis's position is unknown, for the refusal of an arc that
  // needs it: what made it so, to follow "after" in a message ("G28",
  // "O-word flow"); empty when it was never set. Meaningless while known.
  std::string unknown_after_[kAxisCount];
  // The offset that G92 and G52 share in rs274, per axis: zero at the start,
  // as rs274 starts a program; unknown after G92.3 (it restores the stored
  // offset) or after a G92 while the position was unknown.
  AxisState offsets_[kAxisCount];
  Motion motion_ = Motion::kNone;
  // The code of a Motion::kOther ("G81"), which makes the position unknown
  // on every line that moves in it.
  std::string other_motion_;
  // G17.1, G18.1 or G19.1, the last of them: planes of U, V and W, where
  // rs274 draws no arc, for the refusal while in_uvw_plane_.
  std::string uvw_plane_;
  ArcPlane plane_ = ArcPlane::kXY;
  bool absolute_ = true;          // G90
  bool centre_absolute_ = false;  // G90.1
  bool inch_ = false;             // G20
  bool e_relative_ = false;       // M83 (or G91)
  bool inverse_time_ = false;     // G93
  bool diameter_mode_ = false;    // G7
  bool compensation_ = false;     // G41/G42 (and .1): cutter radius compensation on
  // G17.1, G18.1 or G19.1 in force (uvw_plane_): a flag of its own, cheaper
  // for ReadPlainArc to test than uvw_plane_.empty().
  bool in_uvw_plane_ = false;
  int subroutine_depth_ = 0;  // inside "o... sub" ... "o... endsub"

  // Facts about the line being read.
  bool block_delete_ = false;
  // The first thing on the line that is no plain word, which an arc on it is
  // refused for; kNone on a line of plain words.
  Unreadable unreadable_ = Unreadable::kNone;
  // Axes whose letters stand in the part of the line left unread (after a
  // character no word begins with, as "-120 Y11.65" after "X148.81"): the
  // machine's position on them is unknown after the line.
  std::uint32_t unread_axes_ = 0;
  bool o_word_ = false;
  int motion_code_ = -1;  // G code x10 of the motion word on the line, or -1
  // G10, G28, G30, G52, G92 or a code not followed uses the axis words.
  bool axes_taken_ = false;
  bool forget_after_ = false;  // the position is unknown after this line ...
  std::string forget_why_;     // ... for this reason (see unknown_after_)
  // The first G code of the line that this reader does not follow (G68, G65,
  // a code no controller has): what it does to the position is not known,
  // so the position is unknown after the line; empty when none.
  std::string not_followed_;
  bool g53_ = false;
  // ReadPlainLine: bit n set when the line has a word of letter 'A' + n, and
  // the index in words_ of each letter's word (it takes no letter twice).
  std::uint32_t letters_ = 0;
  std::uint8_t word_of_letter_[26] = {};
  // The axes whose named, relative, delta, end and end_exact in arc_ may
  // differ from an ArcMove's defaults: ReadPlainArc resets only these.
  std::uint32_t arc_axes_set_ = (std::uint32_t{1} << kAxisCount) - 1;
  // For the refusal's message, when unreadable_ is set: that part of the
  // line (the word, the assignment, or the word before the stray character;
  // empty when none), and for kStray the character. Apart from the facts
  // above, which ReadPlainLine resets together.
  std::string unreadable_text_;
  char unreadable_char_ = 0;
};

}  // namespace tessaro
