#include "arcs/gcode_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {
namespace {

// Reads every line of `program` ("\n" between lines); returns the last kind.
LineKind ReadProgram(GcodeReader& reader, std::string_view program) {
  LineKind kind = LineKind::kOther;
  while (true) {
    const std::size_t end = program.find('\n');
    kind = reader.Read(program.substr(0, end));
    if (end == std::string_view::npos || kind == LineKind::kRefused) return kind;
    program.remove_prefix(end + 1);
  }
}

struct ArcCase {
  const char* name;
  const char* program;  // the last line is the arc
  ArcPlane plane;
  bool clockwise;
  double centre_first, centre_second;  // centre - start
  double dx, dy, dz;                   // end - start
  bool relative_x = false;
  int turns = 1;
  bool radius_form = false;
  bool inch = false;
};

const ArcCase kArcs[] = {
    {"plain", "G0 X1 Y2\nG2 X3 Y4 I1 J0", ArcPlane::kXY, true, 1, 0, 2, 2, 0},
    {"lower_case_packed", "g0x1y2\ng3x3y4i1j0", ArcPlane::kXY, false, 1, 0, 2, 2, 0},
    {"blanks_inside_words", "G0 X 1 Y2\nG 2 X 3 . 5 Y 4 I -2 0 J0", ArcPlane::kXY, true, -20, 0,
     2.5, 2, 0},
    {"comments_n_block_delete", "N10 G0 X0 Y0 (start)\n/N20 G2 X10 (I7 J9) I5 ; J7", ArcPlane::kXY,
     true, 5, 0, 10, 0, 0},
    {"modal_coordinates_only", "G0 X0 Y0\nG2 X10 I5\nX0 I-5", ArcPlane::kXY, true, -5, 0, -10, 0,
     0},
    {"modal_centre_only_full_circle", "G0 X0 Y0\nG2 X10 I5\nI-5", ArcPlane::kXY, true, -5, 0, 0, 0,
     0},
    {"g02_with_leading_zero", "G0 X0 Y0\nG02 X10 I5", ArcPlane::kXY, true, 5, 0, 10, 0, 0},
    {"zx_plane_centre_k_i", "G0 X0 Y0 Z0\nG18 G2 X10 Z0 I5 K0", ArcPlane::kZX, true, 0, 5, 10, 0,
     0},
    {"yz_plane_centre_j_k", "G0 X0 Y0 Z0\nG19 G3 Y10 Z0 J5 K0", ArcPlane::kYZ, false, 5, 0, 0, 10,
     0},
    {"incremental", "G0 X5 Y5\nG91 G2 X10 I5", ArcPlane::kXY, true, 5, 0, 10, 0, 0, true},
    {"incremental_needs_no_start", "G91 G2 X10 I5", ArcPlane::kXY, true, 5, 0, 10, 0, 0, true},
    {"absolute_centre_g90_1", "G0 X5 Y5\nG90.1 G2 X15 Y5 I10 J5", ArcPlane::kXY, true, 5, 0, 10, 0,
     0},
    {"g92_sets_the_start", "G0 X5 Y5\nG92 X0 Y0\nG2 X10 Y0 I5", ArcPlane::kXY, true, 5, 0, 10, 0,
     0},
    {"work_offset_then_set_absolutely", "G0 X0 Y0\nG55\nG0 X1 Y1\nG2 X3 I1", ArcPlane::kXY, true, 1,
     0, 2, 0, 0},
    {"helix", "G0 X0 Y0 Z0\nG3 X0 Y10 Z-2 J5", ArcPlane::kXY, false, 0, 5, 0, 10, -2},
    {"p_turns", "G0 X0 Y0\nG3 X0 Y0 I5 P3", ArcPlane::kXY, false, 5, 0, 0, 0, 0, false, 3},
    {"negative_radius", "G0 X0 Y0\nG2 X10 R-5", ArcPlane::kXY, true, 0, 0, 10, 0, 0, false, 1,
     true},
    {"inch", "G20 G0 X1 Y1\nG2 X2 I.5", ArcPlane::kXY, true, 0.5, 0, 1, 0, 0, false, 1, false,
     true},
    {"zero_centre_word_of_another_plane_ignored", "G0 X0 Y0\nG2 F1000 I5 J0 K0.000 X10",
     ArcPlane::kXY, true, 5, 0, 10, 0, 0},
    {"compensation_cancelled", "G0 X0 Y0\nG41 D1\nG1 X1\nG40\nG0 X0 Y0\nG2 X10 I5", ArcPlane::kXY,
     true, 5, 0, 10, 0, 0},
    {"after_a_subroutine_definition", "o100 sub\nG1 X1\no100 endsub\nG0 X0 Y0\nG2 X10 I5",
     ArcPlane::kXY, true, 5, 0, 10, 0, 0},
    {"percent_lines_ignored", "%\nG0 X0 Y0\n%\nG2 X10 I5", ArcPlane::kXY, true, 5, 0, 10, 0, 0},
    // Codes that leave the position where it is: a dwell, Marlin's
    // unretract, a stored home, path blending, spindle speed modes, canned
    // cycle retracts, a plane of U, V and W left again.
    {"codes_that_keep_the_position",
     "G0 X0 Y0\nG4 P1\nG11\nG28.1\nG30.1\nG61\nG61.1\nG64 P0.01\nG96 S100\nG97\nG98\nG99\nG17.1\n"
     "G17\nG2 X10 I5",
     ArcPlane::kXY, true, 5, 0, 10, 0, 0},
    // G52 takes its axis words, also in arc mode: the tool stands at X7 of
    // the shifted program. It was read as an arc (or a move) to X3.
    {"g52_takes_its_axis_words_in_arc_mode", "G0 X0 Y0\nG2 X10 I5\nG52 X3\nX-3 I-5", ArcPlane::kXY,
     true, -5, 0, -10, 0, 0},
};

class ArcLines : public ::testing::TestWithParam<ArcCase> {};

TEST_P(ArcLines, ReadsTheArc) {
  const ArcCase& c = GetParam();
  GcodeReader reader;
  ASSERT_EQ(ReadProgram(reader, c.program), LineKind::kArc) << reader.refusal();
  const ArcMove& arc = reader.arc();
  EXPECT_EQ(arc.plane, c.plane);
  EXPECT_EQ(arc.clockwise, c.clockwise);
  EXPECT_EQ(arc.turns, c.turns);
  EXPECT_EQ(arc.radius_form, c.radius_form);
  EXPECT_EQ(arc.inch, c.inch);
  if (!c.radius_form) {
    EXPECT_DOUBLE_EQ(arc.centre[0], c.centre_first);
    EXPECT_DOUBLE_EQ(arc.centre[1], c.centre_second);
  }
  EXPECT_DOUBLE_EQ(arc.delta[kAxisX], c.dx);
  EXPECT_DOUBLE_EQ(arc.delta[kAxisY], c.dy);
  EXPECT_DOUBLE_EQ(arc.delta[kAxisZ], c.dz);
  EXPECT_EQ(arc.relative[kAxisX], c.relative_x);
}

INSTANTIATE_TEST_SUITE_P(Table, ArcLines, ::testing::ValuesIn(kArcs),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

struct RefusalCase {
  const char* name;
  const char* program;
  const char* reason;  // a part of the refusal
};

const RefusalCase kRefusals[] = {
    {"parameter", "G0 X0 Y0\nG2 X#1 I5", "parameters or expressions"},
    {"expression", "G0 X0 Y0\nG2 X[1+2] I5", "parameters or expressions"},
    {"assignment_on_the_line", "G0 X0 Y0\n#1=5 G2 X10 I5", "parameters or expressions"},
    {"expression_where_a_word_should_begin", "G0 X0 Y0\nG2 X10 I5 [1]",
     "parameters or expressions"},
    // Lines rs274 refuses for what they are, not for a parameter: the reason
    // names that, quoting the line. These were all refused as "parameters or
    // expressions".
    {"nan_for_a_number", "G0 X0 Y0\nG2 X1 Y0 Inan J0", "word 'I' is not a number ('Inan')"},
    {"inf_for_a_number", "G0 X0 Y0\nG2 Xinf Y0 I1", "word 'X' is not a number ('Xinf')"},
    {"second_point_in_a_number", "G0 X0 Y0\nG2 X1 Y0 I10.0.0 J0",
     "word 'I' is not a number ('I10.0.0')"},
    {"second_point_after_a_blank", "G0 X0 Y0\nG2 X1 Y0 I1. .5 J0",
     "word 'I' is not a number ('I1. .5')"},
    {"sign_without_digits", "G0 X0 Y0\nG2 X1 Y0 I- J0", "word 'I' is not a number ('I-')"},
    {"letter_alone", "G0 X0 Y0\nG2 X1 Y0 I J0", "word 'I' has no number"},
    {"assignment_to_a_word", "G0 X0 Y0\nG2 X10 I5\nN051 R10=400",
     "arc line holds an assignment ('R10=400')"},
    {"assignment_with_blanks", "G0 X0 Y0\nG2 X10 R10 = 400", "assignment ('R10 = 400')"},
    {"stray_sign", "G0 X0 Y0\nG2 X148.81-120 Y11.65 I1",
     "character '-' where a word should begin (after 'X148.81')"},
    {"checksum", "G0 X0 Y0\nG2 X10 I5*71", "character '*' where a word should begin (after 'I5')"},
    {"control_byte_is_not_quoted", "G0 X0 Y0\nG2 X10 I5 \x1b[2J",
     "byte 0x1B where a word should begin (after 'I5')"},
    {"byte_of_a_utf8_letter", "G0 X0 Y0\nG2 X10 I5 \xc3\xa4", "byte 0xC3"},
    {"quote_is_cut_short", "G0 X0 Y0\nG2 X10 I5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0",
     "('I5.0.0.0.0.0.0.0.0.0.0.0...')"},
    {"first_of_two_reasons", "G0 X0 Y0\nG2 X1 Y0 Inan J#1", "('Inan')"},
    {"inverse_time", "G93\nG0 X0 Y0\nG2 X10 I5 F1", "G93"},
    {"diameter_mode", "G7\nG0 X0 Y0\nG2 X10 I5", "G7"},
    // The start unknown, with what made it so: the message listed "G28,
    // G30, G53, G10, G92.x, a work offset or O-word flow" whatever it was.
    {"no_start_at_all", "G2 X10 I5",
     "arc start unknown (not set yet): set X and Y absolutely first"},
    {"after_g28", "G0 X0 Y0\nG28\nG2 X10 I5",
     "arc start unknown (after G28): set X and Y absolutely first"},
    {"after_g30", "G0 X0 Y0\nG30\nG2 X10 I5", "arc start unknown (after G30):"},
    {"after_g53", "G0 X0 Y0\nG53 G0 X1 Y1\nG2 X10 I5", "arc start unknown (after G53):"},
    {"after_g10", "G0 X0 Y0\nG10 L20 P0 X1 Y1\nG2 X10 I5", "arc start unknown (after G10):"},
    {"after_work_offset", "G0 X0 Y0\nG54\nG2 X10 I5", "arc start unknown (after G54):"},
    {"after_g92_1", "G0 X0 Y0\nG92.1\nG2 X10 I5", "arc start unknown (after G92.1):"},
    {"after_g43_1", "G0 X0 Y0\nG43.1 Z1\nG2 X10 I5", "arc start unknown (after G43.1):"},
    {"after_o_word", "G0 X0 Y0\no100 if [1]\nG2 X10 I5", "arc start unknown (after O-word flow):"},
    {"after_m98", "G0 X0 Y0\nM98 P100\nG2 X10 I5", "arc start unknown (after M98):"},
    {"after_a_canned_cycle", "G0 X0 Y0\nG81 X1 Y1 Z-1 R1\nX2\nG2 X10 I5",
     "arc start unknown (after G81):"},
    {"after_a_parameter", "G0 X0 Y0\nG1 X#1\nG2 X10 I5",
     "arc start unknown (X after a position given by a parameter or expression):"},
    {"after_two_reasons", "G0 X0 Y0\nG1 X#1\nG1 Z0 *5 Y1\nG2 X10 I5",
     "arc start unknown (X after a position given by a parameter or expression, Y after a line not "
     "read to its end):"},
    {"tool_length_offset", "G0 X0 Y0 Z0\nG43 H1\nG2 X10 I5 Z1",
     "start of Z unknown (after G43) for an arc"},
    // G codes this reader does not follow: whatever they do to the position
    // (rotate, scale, offset, probe, move by a macro), it is unknown after
    // them, named. They were read as moves to their axis words, and the
    // arc was drawn from there.
    {"after_g68_rotation", "G0 X0 Y0\nG68 X0 Y0 R45\nG2 X10 I5",
     "arc start unknown (after G68): set X and Y absolutely first"},
    {"after_g51_scaling", "G0 X0 Y0\nG51 X0 Y0 P2\nG2 X10 I5", "arc start unknown (after G51):"},
    {"after_g16_polar", "G0 X0 Y0\nG16 X5\nG2 X10 I5", "arc start unknown (after G16):"},
    {"after_g65_macro", "G0 X0 Y0\nG65 P100 X5\nG2 X10 I5", "arc start unknown (after G65):"},
    {"after_g31_skip", "G0 X0 Y0\nG31 X5\nG2 X10 I5", "arc start unknown (after G31):"},
    {"after_g27_reference", "G0 X0 Y0\nG27 X5\nG2 X10 I5", "arc start unknown (after G27):"},
    {"after_g60", "G0 X0 Y0\nG60 X5\nG2 X10 I5", "arc start unknown (after G60):"},
    {"after_g12_with_a_centre_word", "G0 X0 Y0\nG12 I5\nG2 X10 I5",
     "arc start unknown (after G12):"},
    {"after_g100", "G0 X0 Y0\nG100 X5\nG2 X10 I5", "arc start unknown (after G100):"},
    {"after_g5_3", "G0 X0 Y0\nG5.3\nG2 X10 I5", "arc start unknown (after G5.3):"},
    {"after_a_code_of_no_controller", "G0 X0 Y0\nG1.23 X5\nG2 X10 I5",
     "arc start unknown (after G1.23):"},
    {"after_a_code_beside_a_move", "G0 X0 Y0\nG1 G68 X5 Y5\nG2 X10 I5",
     "arc start unknown (after G68):"},
    {"unknown_code_on_an_arc_line", "G0 X0 Y0\nG2 G16 X10 I5",
     "arc on a line with G16, a G code whose effect is not followed"},
    {"unknown_code_in_arc_mode", "G0 X0 Y0\nG2 X10 I5\nG68 X0 Y0 R45", "arc on a line with G68"},
    {"uvw_plane", "G0 X0 Y0\nG17.1\nG2 X10 I5", "arc in a plane of U, V and W (G17.1)"},
    // G52 needs the offset before it: unknown after G92.3, which restores a
    // stored one, and after a G92 where the position was unknown.
    {"g52_after_g92_3", "G0 X0 Y0\nG92.3\nG0 X1 Y1\nG52 X5\nG2 I5",
     "arc start unknown (X after G52):"},
    {"g52_after_g92_of_an_unknown_position", "G28\nG92 X0\nG0 X1 Y1\nG52 X5\nG2 I5",
     "arc start unknown (X after G52):"},
    {"g52_where_the_position_is_unknown", "G0 X0 Y0\nG28\nG52 X5\nG2 I5",
     "arc start unknown (after G28):"},
    {"o_word_after_the_arc_words", "G0 X0 Y0\nG2 X10 I5 OFF)", "O word"},
    {"lathe_profile_cycle", "G18 G0 X0 Z0\nG71 Q100 X1 Z1 D0.5", "G70-G72"},
    {"only_one_plane_axis_set", "G0 X0 Y0\nG28\nG0 X1\nG2 X10 I5",
     "arc start unknown (Y after G28):"},
    {"helix_axis_unknown", "G0 X0 Y0\nG2 X10 I5 Z3",
     "start of Z unknown (not set yet) for an arc that moves it (set it absolutely first)"},
    // rs274 refuses "X1-2"; the words after the stray sign are never read,
    // so the axes they name are unknown after the line.
    {"axes_left_unread_after_a_stray_sign", "G0 X0 Y0 Z0\nG1 X1-2 Y1 Z-5\nG2 X10 I5",
     "arc start unknown (Y after a line not read to its end):"},
    {"helix_axis_left_unread", "G0 X0 Y0 Z0\nG1 X1 Y0 F5 *12 Z-5\nG2 X10 I5 Z1",
     "start of Z unknown (after a line not read to its end)"},
    {"cutter_compensation", "G0 X0 Y0\nG41 D1\nG1 X1\nG2 X3 I1", "compensation"},
    {"cutter_compensation_dynamic", "G0 X0 Y0\nG42.1 D0.2\nG1 X1\nG2 X3 I1", "compensation"},
    {"subroutine_body", "o<arc> sub\nG0 X0 Y0\nG2 X3 I1\no<arc> endsub", "subroutine"},
    {"centre_word_of_another_plane", "G0 X0 Y0\nG2 X10 I5 K5", "K word"},
    {"only_a_zero_centre_word_of_another_plane", "G0 X0 Y0\nG2 X10 K0", "without R"},
    {"no_centre_no_radius", "G0 X0 Y0\nG2 X10", "without R"},
    {"radius_and_centre", "G0 X0 Y0\nG2 X10 R5 I5", "both R"},
    {"p_zero", "G0 X0 Y0\nG2 X10 I5 P0", "P"},
    {"p_fraction", "G0 X0 Y0\nG2 X10 I5 P1.5", "P"},
    {"motion_code_from_a_parameter", "G#1 X10", "parameter or expression"},
    {"motion_code_from_an_expression", "G0 X0 Y0\nG[1+1] X10 I5", "parameter or expression"},
};

class RefusedLines : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedLines, NameTheReason) {
  const RefusalCase& c = GetParam();
  GcodeReader reader;
  ASSERT_EQ(ReadProgram(reader, c.program), LineKind::kRefused);
  EXPECT_NE(reader.refusal().find(c.reason), std::string::npos) << reader.refusal();
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedLines, ::testing::ValuesIn(kRefusals),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// G52 and G92 share one offset, as in rs274: G92 names where the tool is,
// G52 the offset, and the tool stays where it stands either way. The
// position after each program is where rs274 puts it (its canonical output).
// G52 was read as a move to its axis words.
struct OffsetCase {
  const char* name;
  const char* program;
  double x, y;
};

const OffsetCase kOffsets[] = {
    {"g52", "G0 X1 Y1\nG52 X5", -4, 1},
    {"g52_two_axes", "G0 X1 Y1\nG52 X5 Y-3", -4, 4},
    {"g52_whatever_the_distance_mode", "G0 X1 Y1\nG91 G52 X5", -4, 1},
    {"g52_after_g92", "G0 X1 Y1\nG92 X0\nG52 X5", -4, 1},
    {"g92_after_g52", "G0 X1 Y1\nG52 X5\nG92 X0", 0, 1},
    {"g52_replaces_the_last_g52", "G0 X1 Y1\nG52 X5\nG52 X2", -1, 1},
    {"g52_cancelled", "G0 X1 Y1\nG52 X5\nG52 X0", 1, 1},
    {"offset_kept_across_a_home", "G0 X1 Y1\nG52 X5\nG28\nG0 X1 Y1\nG52 X0", 6, 1},
    {"offset_cleared_by_g92_1", "G0 X1 Y1\nG52 X5\nG92.1\nG0 X1 Y1\nG52 X2", -1, 1},
    // The offset is converted with the position: 5 mm is 5/25.4 inch.
    {"g52_after_a_unit_change", "G21 G0 X1 Y1\nG52 X5\nG20\nG52 X0.1", 1 / 25.4 - 0.1, 1 / 25.4},
};

class Offsets : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(Offsets, MoveTheProgramsOriginNotTheTool) {
  const OffsetCase& c = GetParam();
  GcodeReader reader;
  ASSERT_EQ(ReadProgram(reader, c.program), LineKind::kOther) << reader.refusal();
  ASSERT_TRUE(reader.PositionKnown(kAxisX));
  EXPECT_NEAR(reader.Position(kAxisX), c.x, 1e-12);
  EXPECT_NEAR(reader.Position(kAxisY), c.y, 1e-12);
  // An arc from there starts there: a circle of radius 5 around X + 5.
  ASSERT_EQ(reader.Read("G2 I5 J0"), LineKind::kArc) << reader.refusal();
  EXPECT_NEAR(reader.arc().start[kAxisX], c.x, 1e-12);
  EXPECT_DOUBLE_EQ(reader.arc().centre[0], 5.0);
  EXPECT_DOUBLE_EQ(reader.arc().delta[kAxisX], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Table, Offsets, ::testing::ValuesIn(kOffsets),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// Lines that are not arcs: whatever they do to the modal state.
TEST(GcodeReaderState, FollowsNonArcLines) {
  GcodeReader reader;
  EXPECT_EQ(ReadProgram(reader, "G0 X1 Y2\nG91 X1.5\nG1 Y-1"), LineKind::kOther);
  EXPECT_DOUBLE_EQ(reader.Position(kAxisX), 2.5);
  EXPECT_DOUBLE_EQ(reader.Position(kAxisY), 1.0);
  EXPECT_FALSE(reader.Absolute());
}

TEST(GcodeReaderState, UnitChangeConvertsThePosition) {
  GcodeReader reader;
  ReadProgram(reader, "G21 G0 X25.4 Y-50.8\nG20");
  EXPECT_TRUE(reader.Inch());
  EXPECT_DOUBLE_EQ(reader.Position(kAxisX), 1.0);
  EXPECT_DOUBLE_EQ(reader.Position(kAxisY), -2.0);
}

TEST(GcodeReaderState, RelativeMovesFromAnUnknownStartStayUnknown) {
  GcodeReader reader;
  ReadProgram(reader, "G91 G0 X1\nX1");
  EXPECT_FALSE(reader.PositionKnown(kAxisX));
  ReadProgram(reader, "G90 X3");
  EXPECT_TRUE(reader.PositionKnown(kAxisX));
}

TEST(GcodeReaderState, LinesThatAreNoArcsInArcMode) {
  GcodeReader reader;
  ReadProgram(reader, "G0 X0 Y0\nG2 X10 I5");
  // Words without axes or centre: no motion, as rs274 runs them.
  EXPECT_EQ(reader.Read("F200 S1000 M3"), LineKind::kOther);
  EXPECT_EQ(reader.Read("G4 P1"), LineKind::kOther);
  EXPECT_EQ(reader.Read("(X1 Y2 I3)"), LineKind::kOther);
  EXPECT_EQ(reader.Read("; X1 Y2 I3"), LineKind::kOther);
  EXPECT_EQ(reader.Read("G92 X0 Y0"), LineKind::kOther);  // G92 takes the axis words
  EXPECT_EQ(reader.Read("G80 X3"), LineKind::kOther);
}

TEST(GcodeReaderState, ExtrusionModes) {
  GcodeReader reader;
  ReadProgram(reader, "G0 X0 Y0\nG92 E10\nM83\nG2 X10 I5 E0.5");
  EXPECT_TRUE(reader.arc().relative[kAxisE]);
  EXPECT_DOUBLE_EQ(reader.Position(kAxisE), 10.5);
  ReadProgram(reader, "M82\nG3 X0 I-5 E12");
  EXPECT_FALSE(reader.arc().relative[kAxisE]);
  EXPECT_DOUBLE_EQ(reader.arc().delta[kAxisE], 1.5);
  ReadProgram(reader, "G91\nG2 X10 I5 E1");  // G91 makes E relative as well (Marlin)
  EXPECT_TRUE(reader.arc().relative[kAxisE]);
  // Regression: G90 on the line of an M83 undid it.
  ReadProgram(reader, "G21 G90 G17 M83\nG2 X10 I5 E1");
  EXPECT_TRUE(reader.arc().relative[kAxisE]);
  EXPECT_FALSE(reader.arc().relative[kAxisX]);
}

// Printer lines with free text: no word of the text is read as a code.
TEST(GcodeReaderState, MessagesAndStrayLettersAreNoCodes) {
  GcodeReader reader;
  ReadProgram(reader, "G0 X0 Y0\nG2 X10 I5");
  EXPECT_EQ(reader.Read("M117 Printing... G3 X1 I5"), LineKind::kOther);
  EXPECT_EQ(reader.Read("G29 G ; absorb heat"), LineKind::kOther);
  EXPECT_EQ(reader.Read("M73 P4 R70"), LineKind::kOther);
  // G29 (bed levelling) moves the head: set again, without a motion code.
  EXPECT_FALSE(reader.PositionKnown(kAxisX));
  EXPECT_EQ(reader.Read("G92 X10 Y0"), LineKind::kOther);
  EXPECT_EQ(reader.Read("X0 I-5"), LineKind::kArc);  // still in G2
  EXPECT_TRUE(reader.arc().clockwise);
}

TEST(GcodeReaderWords, KeepsTheBytesOfEachWord) {
  GcodeReader reader;
  const std::string_view line = "n5g2 X 1 0(c)i-5J0 ;x";
  reader.Read(line);
  ASSERT_EQ(reader.words().size(), 5u);
  const GcodeWord& x = reader.words()[2];
  EXPECT_EQ(x.letter, 'X');
  EXPECT_EQ(line.substr(x.begin, x.end - x.begin), "X 1 0");
  EXPECT_EQ(x.decimal.digits, 10);
  EXPECT_EQ(reader.words()[3].letter, 'I');
  EXPECT_DOUBLE_EQ(reader.words()[3].value, -5.0);
}

// The fast path of ReadPadded against the general reader: a program of
// random lines of the shapes the fast path takes, and of lines one change
// away from them, read by both; after every line the kind, the words, the
// arc, the refusal and the position must be the same. The bytes after each
// line are digits, points, signs and blanks, so a number read past the
// line's end shows.
std::string RandomNumber(std::mt19937& random) {
  static const char* const kShapes[] = {"%d",      "%d.%03d",   "-%d.%02d", ".%d",
                                        "%d.",     "-%d",       "+%d.%d",   "%d.%07d",
                                        "%d.%08d", "%d%07d.%d", "0.%d",     "-0.%03d"};
  char text[64];
  const char* shape = kShapes[random() % std::size(kShapes)];
  std::snprintf(text, sizeof text, shape, static_cast<int>(random() % 400),
                static_cast<int>(random() % 10000000));
  return text;
}

std::string RandomPlainLine(std::mt19937& random) {
  static const char* const kMotions[] = {"G0", "G1", "G2", "G3", "G00", "G01", "G02", "G03", ""};
  static const char* const kWordSets[] = {"XY",     "XYZ",   "XYE",   "XYEF", "XYIJ",   "XYIJE",
                                          "XYIJEF", "XYR",   "XYZIJ", "IJ",   "XYIJKP", "XZIK",
                                          "F",      "XYIJS", "R",     "J",
                                          // a letter twice: the last I or J, both increments
                                          "XYIJJ",  "XYEE",  "XYX",   "XYRR",
                                          // every axis: lines past 64 bytes
                                          "XYZABCUVWEIJF"};
  std::string line;
  if (random() % 4 == 0) line += "N" + std::to_string(random() % 10000) + " ";
  line += kMotions[random() % std::size(kMotions)];
  for (const char* letter = kWordSets[random() % std::size(kWordSets)]; *letter != 0; ++letter) {
    if (!line.empty()) line += ' ';
    line += *letter;
    line += RandomNumber(random);
  }
  return line;
}

// The line with one change that the fast path must either read the same or
// leave to the general reader.
std::string NearMiss(std::string line, std::mt19937& random) {
  static const char* const kInserts[] = {
      "  ",        "\t",    " (note) ", "(x)",    " ;c",    ";",       "#1",   "[1+2]",
      " 5",        " .",    "*57",      "\r",     "%",      "/",       " M3 ", " M117 hi",
      " O100 sub", " G17 ", " G91 ",    " G1.0 ", " G0.3 ", " G90.1 ", " G2 ", " G20 ",
      " x",        "-",     "+",        ".",      " ",       " G52 X1 ", " G68 ", " G5.3 "};
  const std::size_t at = line.empty() ? 0 : random() % (line.size() + 1);
  switch (random() % 5) {
    case 4: {  // another motion word, or one that only looks like one
      static const char* const kCodes[] = {"G1.0", "G0.3", "G17",  "G-1", "G+1",   "G1.", "G 1",
                                           "G4",   "G003", "G2.5", "G80", "G38.2", "M3",  "G91 G1"};
      const std::size_t g = line.find('G');
      const std::size_t g_end = g == std::string::npos ? 0 : line.find(' ', g);
      const std::string code = kCodes[random() % std::size(kCodes)];
      if (g == std::string::npos) return code + " " + line;
      return line.replace(g, g_end == std::string::npos ? std::string::npos : g_end - g, code);
    }
    case 0:  // lower case
      for (char& c : line) {
        if (c >= 'A' && c <= 'Z' && random() % 2 == 0) c = static_cast<char>(c - 'A' + 'a');
      }
      return line;
    case 1:  // packed: blanks taken out
      std::erase_if(line, [&](char c) { return c == ' ' && random() % 2 == 0; });
      return line;
    case 2:  // a trailing comment or blank
      return line + (random() % 3 == 0 ? " ; end" : random() % 2 == 0 ? " (end)" : " ");
    default:
      return line.insert(at, kInserts[random() % std::size(kInserts)]);
  }
}

void ExpectSameWords(const GcodeWords& fast, const GcodeWords& general) {
  ASSERT_EQ(fast.size(), general.size());
  for (std::size_t i = 0; i < fast.size(); ++i) {
    EXPECT_EQ(fast[i].letter, general[i].letter);
    EXPECT_EQ(fast[i].literal, general[i].literal);
    EXPECT_EQ(fast[i].expression, general[i].expression);
    EXPECT_EQ(fast[i].exact, general[i].exact);
    EXPECT_EQ(fast[i].decimal.digits, general[i].decimal.digits);
    EXPECT_EQ(fast[i].decimal.places, general[i].decimal.places);
    const double fast_value = fast[i].value, general_value = general[i].value;
    EXPECT_EQ(std::memcmp(&fast_value, &general_value, sizeof(double)), 0);
    EXPECT_EQ(fast[i].begin, general[i].begin);
    EXPECT_EQ(fast[i].end, general[i].end);
  }
}

void ExpectSameArc(const ArcMove& fast, const ArcMove& general) {
  EXPECT_EQ(fast.plane, general.plane);
  EXPECT_EQ(fast.clockwise, general.clockwise);
  EXPECT_EQ(fast.turns, general.turns);
  EXPECT_EQ(fast.radius_form, general.radius_form);
  EXPECT_EQ(fast.radius, general.radius);
  EXPECT_EQ(fast.centre[0], general.centre[0]);
  EXPECT_EQ(fast.centre[1], general.centre[1]);
  EXPECT_EQ(fast.inch, general.inch);
  EXPECT_EQ(fast.block_delete, general.block_delete);
  for (int axis = 0; axis < kAxisCount; ++axis) {
    EXPECT_EQ(fast.named[axis], general.named[axis]);
    EXPECT_EQ(fast.relative[axis], general.relative[axis]);
    EXPECT_EQ(fast.delta[axis], general.delta[axis]);
    EXPECT_EQ(fast.start[axis], general.start[axis]);
    EXPECT_EQ(fast.end[axis].digits, general.end[axis].digits);
    EXPECT_EQ(fast.end[axis].places, general.end[axis].places);
    EXPECT_EQ(fast.end_exact[axis], general.end_exact[axis]);
  }
}

TEST(GcodeReaderFastPath, ReadsEveryLineAsTheGeneralReader) {
  std::mt19937 random(20261213);
  GcodeReader fast, general;
  fast.ReadGeneral("G90 G21 M82");
  general.ReadGeneral("G90 G21 M82");
  static const char kPadding[] = "0123456789.-+ ";
  for (int i = 0; i < 40000; ++i) {
    std::string line = RandomPlainLine(random);
    if (random() % 3 == 0) line = NearMiss(line, random);
    if (random() % 500 == 0) line = random() % 2 == 0 ? "G91" : "G90";  // both distance modes
    std::string padded = line;
    for (std::size_t k = 0; k < GcodeReader::kReadPadding; ++k) {
      padded += kPadding[random() % (sizeof kPadding - 1)];
    }
    SCOPED_TRACE(line);
    const std::string_view view(padded.data(), line.size());
    const LineKind kind = fast.ReadPadded(view);
    ASSERT_EQ(kind, general.ReadGeneral(line));
    ExpectSameWords(fast.words(), general.words());
    if (kind == LineKind::kArc) ExpectSameArc(fast.arc(), general.arc());
    if (kind == LineKind::kRefused) {
      EXPECT_EQ(fast.refusal(), general.refusal());
    }
    EXPECT_EQ(fast.Inch(), general.Inch());
    EXPECT_EQ(fast.Absolute(), general.Absolute());
    for (int axis = 0; axis < kAxisCount; ++axis) {
      ASSERT_EQ(fast.PositionKnown(axis), general.PositionKnown(axis)) << kAxisLetters[axis];
      EXPECT_EQ(fast.Position(axis), general.Position(axis)) << kAxisLetters[axis];
    }
    if (HasFailure()) return;
  }
}

// A line longer than kWordListLimit is read in passes over its text instead
// of into a word list: padded past the limit with a comment (no word, no
// letter), every line of a program reads as the same line without it, with
// the modal state carried from line to line. The lines take each way the
// reader walks words: modes, G92, M codes, parameters and expressions, O
// words, '%', block delete, a stray byte, Marlin's message, repeated words,
// and arcs in every form.
TEST(GcodeReaderLongLine, ReadsAsTheSameLineWithAWordList) {
  const std::vector<std::string> program = {
      "G90 G21 G17 M82",   "G0 X0 Y0 Z0",        "G1 X1 Y1 X2 Y2 F100", "G2 X12 Y2 I5 J0",
      "G3 X2 Y2 R5 P2",    "G91 G1 X1 X1 E1",    "G90 G92 X0 Y0 A1",    "G2 X10 Y0 I5 K0",
      "G18 G2 Z1 X1 K1",   "G17 G2 X0 Y0 I-5 J0 I-5", "N5 G20 G1 X1",    "G21 M83 G1 E1 E2",
      "#1 = 5 G1 X#1",     "G1 X[1+2] Y2",       "G2 X1 Y1 I#2 J0",     "O100 IF [#1 GT 2]",
      "%",                 "/G1 X3 Y3",          "G1 X4 Y4 @ Z5",       "M117 G2 X1 Y1 I1",
      "G2 X 1 0 Y0 I5 J0", "G93 G2 X1 Y1 I1 J1", "G94 G90.1 G2 X10 Y0 I5 J0", "G2 I5",
      "G1 X2 (a) Y3 ; b",  "G53 G0 X1",          "G2 X1 Y1 R-2 P0",     "g2 x5 y0 i2.5 j0",
      "G52 X1 Y-2",        "G2 X3 Y0 I1 J0",     "G1 G68 X1",           "G0 X0 Y0",
      "G2 G16 X1 Y1 I1",
  };
  const std::string padding = "(" + std::string(GcodeReader::kWordListLimit, '.') + ")";
  GcodeReader listed, long_line;
  for (const std::string& line : program) {
    SCOPED_TRACE(line);
    const std::string padded = line + padding;
    ASSERT_GT(padded.size(), GcodeReader::kWordListLimit);
    const LineKind kind = long_line.Read(padded);
    ASSERT_EQ(kind, listed.Read(line));
    ExpectSameWords(long_line.words(), listed.words());
    if (kind == LineKind::kArc) ExpectSameArc(long_line.arc(), listed.arc());
    if (kind == LineKind::kRefused) {
      EXPECT_EQ(long_line.refusal(), listed.refusal());
      long_line = GcodeReader();  // a refused line leaves the state unspecified
      listed = GcodeReader();
    }
    EXPECT_EQ(long_line.Inch(), listed.Inch());
    EXPECT_EQ(long_line.Absolute(), listed.Absolute());
    for (int axis = 0; axis < kAxisCount; ++axis) {
      ASSERT_EQ(long_line.PositionKnown(axis), listed.PositionKnown(axis)) << kAxisLetters[axis];
      EXPECT_EQ(long_line.Position(axis), listed.Position(axis)) << kAxisLetters[axis];
    }
  }
}

// HandOverWords after every line, into a few vectors taken in turn (as the
// run's arc jobs take them, each keeping what it was handed): the vectors
// hold the words of their lines, and the reader reads on as one that keeps
// its list, whatever the vector it was given back holds (words of an older
// line, more or fewer of them, none at all).
TEST(GcodeReaderWords, HandedOverAsReadAndReadOnAsBefore) {
  const std::vector<std::string> program = {
      "G90 G21 G17 M83",  "G0 X0 Y0 Z0",     "G2 X10 Y0 I5 J0 E0.5 F1200", "G3 X0 R5",
      "G1 X1",            "N7 G2 X3 Y4 I1.5 J2 E0.01 F300 S1 T2", "X1 Y1 I-1 J0",
      "g2 x5 y0 i2 j0",   "G1 X2 (a) Y3 ; b", "G2 X0 Y0 I1 J0 P2", "G3 X4 Y4 I2",
  };
  GcodeReader handing, keeping;
  std::vector<GcodeWord> taken[3];
  for (std::size_t round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < program.size(); ++i) {
      const std::string& line = program[i];
      SCOPED_TRACE(line);
      const LineKind kind = handing.Read(line);
      ASSERT_EQ(kind, keeping.Read(line));
      ExpectSameWords(handing.words(), keeping.words());
      if (kind == LineKind::kArc) ExpectSameArc(handing.arc(), keeping.arc());
      EXPECT_EQ(handing.Position(kAxisX), keeping.Position(kAxisX));
      std::vector<GcodeWord>& into = taken[(i + round) % 3];
      handing.HandOverWords(into);
      ExpectSameWords(GcodeWords(into), keeping.words());
    }
  }
}

}  // namespace
}  // namespace tessaro
