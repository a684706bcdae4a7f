/*
 * Checks the text form of two save files by turning values into text and text back into values.
 * Number parsing and formatting come first, since the player file and the game data both rest on
 * them; whole-file round trips, damaged input and random bytes follow. A parser returns whatever
 * it could read and appends the lines it refused to a caller-owned issue list, so the tests look
 * at both. The only process-wide state touched is the locale, which one helper swaps and puts
 * back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include "persistence/save_formats.h"

using namespace SaveFormats;

namespace {

constexpr const char* GUID_A = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
constexpr const char* GUID_B = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";

// A locale that writes ',' as decimal mark and groups thousands, as a German phone would.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character's numeric value is the group size, and the last size repeats, so 1234567 would
  // print as 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

// Runs `fn` with the process's C++ and C locales set to comma-decimal ones.
template <class Fn>
void UnderGermanLocale(Fn&& fn) {
  // The locale takes ownership of the facet through its reference count, so nothing here deletes
  // it.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  // Copied into a string because the returned pointer refers to storage that a later setlocale
  // call may overwrite.
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  // The C locale too, where the machine has it; the C++ one above is there either way.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
    if (std::setlocale(LC_ALL, name)) break;
  // A failed ASSERT inside a lambda returns from that lambda only, so the two restoring lines
  // below still run.
  fn();
  std::setlocale(LC_ALL, previousC.c_str());
  std::locale::global(previous);
}

}  // namespace

TEST(SaveFormats, PlayerFileBytes) {
  EXPECT_EQ(FormatPlayerFile(Vec3(10.5f, 64, -3.25f), {14, 2, 14, 14}), "10.5,64,-3.25\n14,2,14,14\n");
  std::vector<LineIssue> issues;
  const PlayerFile back = ParsePlayerFile("10.5,64,-3.25\n14,2,14,14\n", issues);
  EXPECT_TRUE(issues.empty());
  // Stops here if either part is absent, since position and hotbar mean something only when their
  // flags are set.
  ASSERT_TRUE(back.hasPosition && back.hasHotbar);
  EXPECT_EQ(back.position, Vec3(10.5f, 64, -3.25f));
  EXPECT_EQ(back.hotbar, (HotbarEntries{14, 2, 14, 14}));
  // A position that is not a number cannot be written so that it reads back.
  EXPECT_EQ(FormatPlayerFile(Vec3(NAN, 0, 0), {14, 14, 14, 14}), "");
}

TEST(SaveFormats, FloatFormsAreShortRoundTripAndIgnoreTheLocale) {
  // 9999999.5 has no float of its own: it is 1E+07. 8388607.5 needs eight digits.
  const std::pair<float, const char*> table[] = {
      {1e7f, "1E+07"},
      {9999999.5f, "1E+07"},
      {8388607.5f, "8388607.5"},
      {1e-5f, "1E-05"},
      {0.0001f, "0.0001"},
      {-0.5f, "-0.5"},
      {1234567.875f, "1234567.9"},
      {64, "64"},
      {0, "0"},
      {-1.5e-7f, "-1.5E-07"},
      {123456.7f, "123456.7"},
      {3e38f, "3E+38"},
      {1.1754944e-38f, "1.1754944E-38"},
      {0.1f, "0.1"},
      {-2147483648.0f, "-2.1474836E+09"},
  };
  const auto check = [&] {
    for (const auto& [value, text] : table) {
      SCOPED_TRACE(text);
      EXPECT_EQ(FormatFloat(value), text);
      // A start value found nowhere in the table, so a parser that reports success without writing
      // its result is caught.
      float back = 12345;
      ASSERT_TRUE(ParseFloat(text, back));
      EXPECT_EQ(back, value);
    }
    std::vector<LineIssue> issues;
    // The comma also separates fields, so a locale's decimal comma would turn -0.5 into two fields
    // and shift the rest of the line.
    EXPECT_EQ(FormatPlayerFile(Vec3(1234567.875f, -0.5f, 1e7f), {0, 1, 2, 3}), "1234567.9,-0.5,1E+07\n0,1,2,3\n");
    EXPECT_EQ(ParsePlayerFile("1234567.9,64.25,1E-05\n1,2,3,4\n", issues).position, Vec3(1234567.875f, 64.25f, 1e-5f));
  };
  check();
  UnderGermanLocale(check);
}

TEST(SaveFormats, NumbersRejectWhatIsNotOneOfThem) {
  // 1e39 is well formed but above the largest float, about 3.4e38, and must fail rather than
  // become infinity. The literal with the byte-order mark is split because a hex escape would
  // otherwise swallow the digit 1.
  for (const char* bad :
       {"", "nan", "NaN", "inf", "-inf", "infinity", "1,5", "abc", "1e39", "-1e39", "0x10", " 1", "1 ", "--1", "1e",
        "\xEF\xBB\xBF"
        "1",
        "1.2.3"}) {
    float f = 7;
    EXPECT_FALSE(ParseFloat(bad, f)) << bad;
    // A failed parse leaves the caller's variable as it was.
    EXPECT_EQ(f, 7);
  }
  int32_t i = 0;
  // The lowest int32 has no positive counterpart, so reading the digits as an int32 and negating
  // afterwards would overflow.
  EXPECT_TRUE(ParseInt32("-2147483648", i));
  EXPECT_EQ(i, INT32_MIN);
  for (const char* bad : {"2147483648", "-2147483649", "1.0", "", "+", "12a", "99999999999999999999"})
    EXPECT_FALSE(ParseInt32(bad, i)) << bad;
}

TEST(SaveFormats, DamagedPlayerFilesKeepTheirGoodLine) {
  struct Case {
    const char* label;
    std::string text;
    bool position, hotbar;
    size_t issues;
  };
  // A missing line is no issue, but an empty one is: "1,2,3" with its line end gives none, while
  // the binary case gives two, one for the junk and one for the empty second line. That case
  // passes its length of 7 because its first byte is zero, which would otherwise end the string at
  // once.
  const Case cases[] = {
      {"empty", "", false, false, 0},
      {"position only", "1,2,3\n", true, false, 0},
      {"short position", "10.5,64\n1,2,3,4\n", false, true, 1},
      {"nan position", "nan,1,2\n1,2,3,4\n", false, true, 1},
      {"letters in the hotbar", "1,2,3\n1,2,x,4\n", true, false, 1},
      {"seed-sized entry", "1,2,3\n2147483648,0,0,0\n", true, false, 1},
      {"far outside the world", "1e30,0,0\n1,2,3,4\n", false, true, 1},
      {"byte-order mark and CRLF",
       "\xEF\xBB\xBF"
       "1,2,3\r\n4,5,6,7\r\n",
       true, true, 0},
      {"old Mac line ends", "1,2,3\r4,5,6,7\r", true, true, 0},
      {"truncated second line", "1,2,3\n4,5", true, false, 1},
      {"later lines ignored", "1,2,3\n4,5,6,7\ngarbage\n", true, true, 0},
      {"binary", std::string("\0\xff\x01,\x80\n\n", 7), false, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<LineIssue> issues;
    const PlayerFile f = ParsePlayerFile(c.text, issues);
    EXPECT_EQ(f.hasPosition, c.position);
    EXPECT_EQ(f.hasHotbar, c.hotbar);
    EXPECT_EQ(issues.size(), c.issues);
    // Line numbers count from 1, and nothing past the second line is reported.
    for (const LineIssue& issue : issues) EXPECT_TRUE(issue.line == 1 || issue.line == 2) << issue.line;
  }
}

TEST(SaveFormats, GameDataRoundTripsByteForByte) {
  // The last three commas of a row set off id, number and date; whatever stands before them is the
  // name, which may hold commas or be empty.
  const std::string text = std::string("1,0.5\n") + "Hill," + GUID_A + ",-42,12/20/2026\n" + "Old, with comma," +
                           GUID_B + ",2147483647,01/02/2027\n" + "," + GUID_B + ",0,01/02/2027\n";
  std::vector<LineIssue> issues;
  const GameData data = ParseGameData(text, issues);
  EXPECT_TRUE(issues.empty());
  ASSERT_EQ(data.worlds.size(), 3u);
  EXPECT_EQ(data.worlds[0], (WorldRecord{"Hill", GUID_A, -42, "12/20/2026"}));
  // Read from the right, a name that holds a ',' comes back whole.
  EXPECT_EQ(data.worlds[1], (WorldRecord{"Old, with comma", GUID_B, INT32_MAX, "01/02/2027"}));
  EXPECT_EQ(data.worlds[2].name, "");
  EXPECT_EQ(FormatGameData(data), text);

  // Only the levels line: an empty list.
  const GameData levelsOnly = ParseGameData("0.25,1E-05\n", issues);
  EXPECT_TRUE(levelsOnly.hasLevels && levelsOnly.worlds.empty());
  EXPECT_EQ(FormatGameData(levelsOnly), "0.25,1E-05\n");
}

TEST(SaveFormats, DamagedGameDataKeepsEveryRowItCannotRead) {
  const std::string good = std::string("Good,") + GUID_A + ",5,12/20/2026";
  const std::string bad[] = {
      std::string("Seed,") + GUID_B + ",2147483648,12/20/2026",  // one past int32
      std::string("Letters,") + GUID_B + ",12x,12/20/2026", "Short,row",
      "Path,../x,5,12/20/2026",  // an id that would leave the data folder
  };
  std::string text = "nan,2\n";  // a level that is not a number (the default), and one above 1
  for (const std::string& b : bad) text += b + "\n";
  text += "\n" + good + "\n";
  std::vector<LineIssue> issues;
  // The defaults differ from both levels in the text, which tells the two repairs apart: nan falls
  // back to 0.75, while 2 is clamped to 1 and does not become 0.25.
  const GameData data = ParseGameData(text, issues, 0.75f, 0.25f);
  EXPECT_EQ(issues.size(), 6u);  // the levels, four rows and the empty line
  EXPECT_FLOAT_EQ(data.soundLevel, 0.75f);
  EXPECT_FLOAT_EQ(data.musicLevel, 1);
  ASSERT_EQ(data.worlds.size(), 1u);
  EXPECT_EQ(data.worlds[0].name, "Good");
  ASSERT_EQ(data.keptLines.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(data.keptLines[i], bad[i]);
  // Readable worlds are written first and the refused rows after them, unchanged and in order; the
  // empty line is dropped.
  EXPECT_EQ(FormatGameData(data),
            "0.75,1\n" + good + "\n" + bad[0] + "\n" + bad[1] + "\n" + bad[2] + "\n" + bad[3] + "\n");

  // Levels out of range are clamped, and listed with their values; a file that lost its levels
  // line keeps its first world.
  issues.clear();
  const GameData clamped = ParseGameData("2,-1\n", issues);
  EXPECT_EQ(FormatGameData(clamped), "1,0\n");
  EXPECT_TRUE(issues.empty());
  ASSERT_EQ(clamped.adjusted.size(), 2u);
  EXPECT_EQ(clamped.adjusted[0].reason, "the sound level 2 lies outside 0..1; 1 is used");
  EXPECT_EQ(clamped.adjusted[1].reason, "the music level -1 lies outside 0..1; 0 is used");
  EXPECT_TRUE(ParseGameData("0,1\n", issues).adjusted.empty());
  // Infinity counts as no number, so it takes the default 0.25 instead of being clamped to 1.
  EXPECT_EQ(FormatGameData(ParseGameData("0.3,inf\n", issues, 1, 0.25f)), "0.3,0.25\n");
  const GameData noLevels = ParseGameData(good + "\n", issues);
  EXPECT_FALSE(noLevels.hasLevels);
  ASSERT_EQ(noLevels.worlds.size(), 1u);
}

TEST(SaveFormats, WorldNamesLoseSeparatorsAndLineBreaks) {
  // The comma, line breaks and tab are removed, not replaced by spaces, so the words around them
  // join up.
  EXPECT_EQ(CleanWorldName("My, world\nnumber\r2\t!"), "My worldnumber2!");
  EXPECT_EQ(CleanWorldName("Würfel"), "Würfel");
  GameData data;
  data.worlds.push_back({"two\nlines", GUID_A, 1, "12/20/2026"});
  // The writer strips line breaks itself, because a name holding one would split its row in two.
  // The levels were never set here, so 1 and 0.5 are the defaults of GameData.
  EXPECT_EQ(FormatGameData(data), std::string("1,0.5\ntwolines,") + GUID_A + ",1,12/20/2026\n");
}

TEST(SaveFormats, RandomBytesNeverBreakTheReaders) {
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 rng(5);
  const char alphabet[] = "0123456789,.-eE\n\r naif\xEF\xBB\xBF";
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 120, '\0');
    // About three bytes in four come from the alphabet, whose letters can spell nan and inf, so
    // that some texts get past the first checks; the rest are arbitrary. The -1 leaves out the
    // literal's closing zero.
    for (char& c : text) c = rng() % 4 ? alphabet[rng() % (sizeof alphabet - 1)] : static_cast<char>(rng());
    std::vector<LineIssue> issues;
    const PlayerFile p = ParsePlayerFile(text, issues);
    if (p.hasPosition) {
      std::vector<LineIssue> again;
      EXPECT_EQ(ParsePlayerFile(FormatPlayerFile(p.position, p.hotbar), again).position, p.position);
    }
    const GameData g = ParseGameData(text, issues);
    EXPECT_GE(g.soundLevel, 0.0f);
    EXPECT_LE(g.musicLevel, 1.0f);
    // Whatever was read is written so that it reads back the same.
    const std::string written = FormatGameData(g);
    const GameData back = ParseGameData(written, issues);
    EXPECT_EQ(back.worlds, g.worlds);
    // Compared with the first written text, not the random input, because reading may already have
    // dropped or clamped parts of that input.
    EXPECT_EQ(FormatGameData(back), written);
  }
}
