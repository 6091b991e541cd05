/*
 * Tests the INI objects through their public calls against real files in a directory of their own.
 * Each test writes a file's bytes, runs reads or writes through a new TzorIniFile, and compares
 * the values returned or the file's bytes afterward. Most tests are tables of cases run in a loop,
 * and a failure names its case through its `what` text or its input. Failure tests check the
 * exception message through ConfigError and, where they can, that the file on disk kept its old
 * bytes. The last test covers TzorMemIniFile, which needs no file.
 */
#include "config/zorIniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/zorTEFException.h"
#include "platform/Text.h"
#include "testsupport/TestHost.h"

namespace vexa {
namespace {

using namespace std::string_literals;

// Gives each test a TestHost and helpers that map names into its directory. Every helper defaults
// to t.ini, so tests that pass no name all work on one file.
class IniFileTest : public ::testing::Test {
 protected:
  // Owns the test directory: Dir() starts every path and Read returns a file's bytes. The failure
  // tests also read the exception log through it.
  testing::TestHost host;

  std::u16string Path(const std::u16string& name = u"t.ini") { return host.Dir() + name; }
  // Binary mode lets CR, LF, NUL and high bytes reach the file unchanged. The stream truncates
  // earlier content, so a loop can reuse one file for every case. The stream closes when the call
  // returns, so the bytes are on disk before the object under test reads them.
  void Put(const std::string& bytes, const std::u16string& name = u"t.ini") {
    std::ofstream out(platform::ToUtf8(Path(name)), std::ios::binary);
    out << bytes;
  }
  std::string Get(const std::u16string& name = u"t.ini") { return host.Read(name); }
  // Writes each UTF-16 code unit low byte first (UTF-16LE), with the FF FE mark in front unless
  // `bom` is false; u"A" gives FF FE 41 00.
  static std::string Utf16(const std::u16string& text, bool bom = true) {
    std::string out = bom ? "\xFF\xFE" : "";
    for (char16_t c : text) {
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
    return out;
  }
  // The message of the EzorTEFConfigException that `f` raises, or a note
  // that it raised nothing.
  template <class F>
  static std::string ConfigError(F f) {
    // Only EzorTEFConfigException is caught, so any other exception escapes and fails the test. A
    // call that returns normally gives the marker text, which differs from every expected message.
    try {
      f();
    } catch (const EzorTEFConfigException& e) {
      return U8(e.Message());
    }
    return "<no exception>";
  }
};

// Each case writes a whole file, opens a new object and reads one key with default "<def>". An
// expected "<def>" means the key read as absent, while "" means it was present and empty.
TEST_F(IniFileTest, ReadsValuesByTheProfileRules) {
  // 5000 characters, well past kIniMaxValueLength, so the cut to 2047 shows.
  const std::string big(5000, 'x');
  // Cases with an embedded NUL use the s suffix, so the std::string keeps the bytes after it. A
  // plain literal converted to std::string would stop at the first NUL.
  struct Case {
    const char* what;
    std::string file;
    std::u16string section, key;
    std::string expected;
  } cases[] = {
      {"plain", "[TEF]\r\nCNPJ=123\r\n", u"TEF", u"CNPJ", "123"},
      {"names ignore case", "[tef]\r\ncnpj=123\r\n", u"TEF", u"CNPJ", "123"},
      {"non-ASCII names ignore case", "[a\xC7\xC3O]\r\nchave=1\r\n", u"a\u00e7\u00e3o", u"CHAVE", "1"},
      {"blanks trimmed", "  [ TEF ]  \r\n  CNPJ \t=  12 3 \t\r\n", u"TEF", u"CNPJ", "12 3"},
      {"vertical tab, form feed and Ctrl-Z are blanks", "[TEF]\r\nCNPJ=\v\f\x1A" "1\x1A\r\n", u"TEF", u"CNPJ", "1"},
      {"other control characters and no-break space are not", "[TEF]\r\nCNPJ=\x01" "1\xA0\r\n", u"TEF", u"CNPJ",
       "\x01" "1\u00a0"},
      {"one pair of quotation marks removed", "[TEF]\r\nCNPJ=\"  a b \"\r\n", u"TEF", u"CNPJ", "  a b "},
      {"only one pair removed", "[TEF]\r\nCNPJ=\"\"x\"\"\r\n", u"TEF", u"CNPJ", "\"x\""},
      {"unbalanced quotation mark kept", "[TEF]\r\nCNPJ=\"x\r\n", u"TEF", u"CNPJ", "\"x"},
      {"lone quotation mark kept", "[TEF]\r\nCNPJ=\"\r\n", u"TEF", u"CNPJ", "\""},
      {"empty value is empty, not the default", "[TEF]\r\nCNPJ=\r\n", u"TEF", u"CNPJ", ""},
      {"text after the first =", "[TEF]\r\nCNPJ=a=b\r\n", u"TEF", u"CNPJ", "a=b"},
      {"LF line ends", "[TEF]\nA=1\nCNPJ=9\n", u"TEF", u"CNPJ", "9"},
      {"no final line break", "[TEF]\r\nCNPJ=9", u"TEF", u"CNPJ", "9"},
      {"absent key", "[TEF]\r\nX=1\r\n", u"TEF", u"CNPJ", "<def>"},
      {"absent section", "[OUTRA]\r\nCNPJ=1\r\n", u"TEF", u"CNPJ", "<def>"},
      {"key in another section", "[TEF]\r\n[OUTRA]\r\nCNPJ=1\r\n", u"TEF", u"CNPJ", "<def>"},
      {"line without =", "[TEF]\r\nCNPJ\r\n", u"TEF", u"CNPJ", "<def>"},
      {"key before any section", "CNPJ=1\r\n[TEF]\r\nX=2\r\n", u"TEF", u"CNPJ", "<def>"},
      {"commented key", "[TEF]\r\n;CNPJ=1\r\n", u"TEF", u"CNPJ", "<def>"},
      {"duplicate key: the first wins", "[TEF]\r\nCNPJ=1\r\nCNPJ=2\r\n", u"TEF", u"CNPJ", "1"},
      {"duplicate section: the first wins", "[TEF]\r\nCNPJ=1\r\n[TEF]\r\nCNPJ=2\r\n", u"TEF", u"CNPJ", "1"},
      {"duplicate section: only the first is searched", "[TEF]\r\nA=1\r\n[TEF]\r\nCNPJ=2\r\n", u"TEF", u"CNPJ",
       "<def>"},
      {"5000 characters are cut to 2047", "[TEF]\r\nCNPJ=" + big + "\r\n", u"TEF", u"CNPJ", big.substr(0, 2047)},
      {"NUL ends the value", "[TEF]\r\nCNPJ=ab\0cd\r\nX=1\r\n"s, u"TEF", u"CNPJ", "ab"},
      {"NUL ends the value after blanks were trimmed", "[TEF]\r\nCNPJ=ab \0c\r\n"s, u"TEF", u"CNPJ", "ab "},
      {"NUL elsewhere does not hide later keys", "[TEF]\r\n\0\0\0\r\nCNPJ=3\r\n"s, u"TEF", u"CNPJ", "3"},
      {"code page 1252", "[TEF]\r\nCNPJ=S\xE3o Jos\xE9 \x80\r\n", u"TEF", u"CNPJ", "São José €"},
      {"empty file", "", u"TEF", u"CNPJ", "<def>"},
  };
  // A new object per case keeps the cases apart, although the file is read on every call anyway.
  for (const auto& c : cases) {
    Put(c.file);
    TzorIniFile ini(Path());
    EXPECT_EQ(U8(ini.ReadString(c.section, c.key, u"<def>")), c.expected) << c.what;
  }
}

// Files that editors, scripts and people produce, read key by key as the
// operating system's profile functions read them.
TEST_F(IniFileTest, HostileFilesReadAsTheProfileFunctionsReadThem) {
  // Lengths around kIniMaxValueLength. The inner text of 2045 and 2046 comes back whole. A quoted
  // 2047 loses its last character, because the closing mark does not fit. A quoted 2048 is simply
  // cut to 2047.
  const std::string q2045(2045, 'q'), q2046(2046, 'q'), q2047(2047, 'q');
  struct Case {
    const char* what;
    std::string file;
    std::u16string section, key;
    std::string expected;
  } cases[] = {
      {"single quotation marks removed", "[CARTAO]\r\nCrediarioDataVencimento='010125'\r\n", u"CARTAO",
       u"CrediarioDataVencimento", "010125"},
      {"single quoted CNPJ", "[TEF]\r\nCNPJ = '77777777777777' \r\n", u"TEF", u"CNPJ", "77777777777777"},
      {"blanks inside single quotation marks kept", "[TEF]\r\nCNPJ=' 1 '\r\n", u"TEF", u"CNPJ", " 1 "},
      {"two single quotation marks are empty", "[TEF]\r\nCNPJ=''\r\n", u"TEF", u"CNPJ", ""},
      {"mixed quotation marks kept", "[TEF]\r\nCNPJ='1\"\r\n", u"TEF", u"CNPJ", "'1\""},
      {"lone single quotation mark kept", "[TEF]\r\nCNPJ='\r\n", u"TEF", u"CNPJ", "'"},
      {"single inside double: only the outer pair goes", "[TEF]\r\nCNPJ=\"'1'\"\r\n", u"TEF", u"CNPJ", "'1'"},
      {"[TEF without ] opens no section", "[TEF\r\nCNPJ=77777777777777\r\n", u"TEF", u"CNPJ", "<def>"},
      {"[TEF without ] is a key line of the section before", "[OUTRA]\r\n[TEF\r\nCNPJ=7\r\n", u"OUTRA", u"CNPJ", "7"},
      {"[TEF without ] ends no section", "[TEF]\r\nA=1\r\n[TEF\r\nCNPJ=7\r\n", u"TEF", u"CNPJ", "7"},
      {"a lone [ does not swallow the next key", "[TEF]\r\nA=1\r\n[\r\nCNPJ=7\r\n", u"TEF", u"CNPJ", "7"},
      {"[X=1 is a key named [X", "[TEF]\r\n[X=1\r\n", u"TEF", u"[X", "1"},
      {"[TEF]] is section TEF]", "[TEF]]\r\nCNPJ=7\r\n", u"TEF]", u"CNPJ", "7"},
      {"[TEF]] is not section TEF", "[TEF]]\r\nCNPJ=7\r\n", u"TEF", u"CNPJ", "<def>"},
      {"the name ends at the last ]", "[TEF] ; x ]\r\nCNPJ=7\r\n", u"TEF] ; x", u"CNPJ", "7"},
      {"text after the ] is ignored", "[TEF] ; caixa 1\r\nCNPJ=7\r\n", u"TEF", u"CNPJ", "7"},
      {"[] is a section with no name", "[TEF]\r\n[]\r\nCNPJ=7\r\n", u"TEF", u"CNPJ", "<def>"},
      {"CR-only line ends: first key", "[TEF]\rCNPJ=1\rNumeroPDV=2\r", u"TEF", u"CNPJ", "1"},
      {"CR-only line ends: last key", "[TEF]\rCNPJ=1\rNumeroPDV=2\r", u"TEF", u"NumeroPDV", "2"},
      {"a lone CR ends a line among CR LF", "[TEF]\r\nCNPJ=1\rNumeroPDV=2\r\n", u"TEF", u"CNPJ", "1"},
      {"the key after a lone CR", "[TEF]\r\nCNPJ=1\rNumeroPDV=2\r\n", u"TEF", u"NumeroPDV", "2"},
      {"LF CR", "[TEF]\n\rCNPJ=1\n\rX=2", u"TEF", u"CNPJ", "1"},
      {"a line without = hides a later key of that name", "[TEF]\r\nCNPJ\r\nCNPJ=5\r\n", u"TEF", u"CNPJ",
       "<def>"},
      {"quoted 2045 characters", "[T]\r\nV=\"" + q2045 + "\"\r\n", u"T", u"V", q2045},
      {"quoted 2046 characters", "[T]\r\nV=\"" + q2046 + "\"\r\n", u"T", u"V", q2046},
      {"quoted 2047 characters read 2046", "[T]\r\nV=\"" + q2047 + "\"\r\n", u"T", u"V", q2046},
      {"quoted 2048 characters read 2047", "[T]\r\nV='" + q2047 + "q'\r\n", u"T", u"V", q2047},
      {"unquoted 2047 characters", "[T]\r\nV=" + q2047 + "\r\n", u"T", u"V", q2047},
  };
  for (const auto& c : cases) {
    Put(c.file);
    TzorIniFile ini(Path());
    EXPECT_EQ(U8(ini.ReadString(c.section, c.key, u"<def>")), c.expected) << c.what;
  }
  // The same in a UTF-16 file.
  Put(Utf16(u"[TEF]\rCNPJ='1'\r[X\rN=2\r"));
  // The UTF-16 file mixes CR-only line ends, single quotation marks and a "[X" line with no "]". N
  // therefore stays in section TEF, and both reads check the same rules in the other encoding.
  TzorIniFile ini(Path());
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u""), u"1");
  EXPECT_EQ(ini.ReadString(u"TEF", u"N", u""), u"2");
}

// Writing into the same files changes the line that a read finds, and only
// that line, keeping the file's line ends.
TEST_F(IniFileTest, WritingInPlaceWorksOnHostileFiles) {
  // `after` is the exact expected bytes, so each case checks two things: only the line a read
  // finds changed, and new lines take the end of the file's first line.
  struct Case {
    const char* what;
    std::string before;
    std::u16string section, key;
    std::string after;
  } cases[] = {
      {"CR-only file: replace", "[TEF]\rCNPJ=1\rNumeroPDV=2\r", u"TEF", u"NumeroPDV", "[TEF]\rCNPJ=1\rNumeroPDV=v\r"},
      {"CR-only file: new key", "[TEF]\rCNPJ=1\r[X]\rA=1\r", u"TEF", u"Nova", "[TEF]\rCNPJ=1\rNova=v\r[X]\rA=1\r"},
      {"CR-only file: new section", "[TEF]\rCNPJ=1\r", u"X", u"A", "[TEF]\rCNPJ=1\r[X]\rA=v\r"},
      {"CR-only file without final break", "[TEF]\rCNPJ=1", u"TEF", u"B", "[TEF]\rCNPJ=1\rB=v\r"},
      {"mixed ends: the key after a lone CR", "[TEF]\r\nCNPJ=1\rNumeroPDV=2\r\n", u"TEF", u"NumeroPDV",
       "[TEF]\r\nCNPJ=1\rNumeroPDV=v\r\n"},
      {"mixed ends: the key before a lone CR", "[TEF]\r\nCNPJ=1\rNumeroPDV=2\r\n", u"TEF", u"CNPJ",
       "[TEF]\r\nCNPJ=v\rNumeroPDV=2\r\n"},
      {"[TEF without ]: a real section is added", "[TEF\r\nCNPJ=7\r\n", u"TEF", u"CNPJ",
       "[TEF\r\nCNPJ=7\r\n[TEF]\r\nCNPJ=v\r\n"},
      {"a lone [ stays inside the section", "[TEF]\r\nA=1\r\n[\r\nCNPJ=7\r\n", u"TEF", u"CNPJ",
       "[TEF]\r\nA=1\r\n[\r\nCNPJ=v\r\n"},
      {"[TEF]] is not TEF", "[TEF]]\r\nCNPJ=7\r\n", u"TEF", u"CNPJ", "[TEF]]\r\nCNPJ=7\r\n[TEF]\r\nCNPJ=v\r\n"},
      {"quoted value replaced", "[CARTAO]\r\nX='010125'\r\n", u"CARTAO", u"X", "[CARTAO]\r\nX=v\r\n"},
      {"the line without = that hides the key", "[TEF]\r\nCNPJ\r\nCNPJ=5\r\n", u"TEF", u"CNPJ",
       "[TEF]\r\nCNPJ=v\r\nCNPJ=5\r\n"},
  };
  // The same object then reads the key back, confirming the written line is the one a read finds.
  // This covers the case where a line without = hides the key: the write replaced that very line.
  for (const auto& c : cases) {
    Put(c.before);
    TzorIniFile ini(Path());
    ini.WriteString(c.section, c.key, u"v");
    EXPECT_EQ(Get(), c.after) << c.what;
    EXPECT_EQ(ini.ReadString(c.section, c.key, u"<def>"), u"v") << c.what;
  }
  // A UTF-16 file with CR-only line ends.
  Put(Utf16(u"[TEF]\rCNPJ=1\rN=2\r"));
  // Two writes on a UTF-16 file with CR-only ends. The first replaces CNPJ in place; the second
  // appends Nova after N. Both lines end with a lone CR, in two-byte units.
  TzorIniFile ini(Path());
  ini.WriteString(u"TEF", u"CNPJ", u"3");
  ini.WriteString(u"TEF", u"Nova", u"4");
  EXPECT_EQ(Get(), Utf16(u"[TEF]\rCNPJ=3\rN=2\rNova=4\r"));
}

// Reads of a missing file give the defaults and must not create it, since neither the constructor
// nor a read writes to disk.
TEST_F(IniFileTest, MissingFileReadsDefaultsAndCreatesNothing) {
  TzorIniFile ini(Path(u"nao-existe.ini"));
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u"d"), u"d");
  EXPECT_EQ(ini.ReadInteger(u"TEF", u"NumeroPDV", 7), 7);
  EXPECT_FALSE(host.Exists(u"nao-existe.ini"));
}

TEST_F(IniFileTest, ReadsUtf16LittleEndian) {
  Put(Utf16(u"[TEF]\r\nCNPJ=\u4e2d\u00e7\r\nX=1\r\n"));
  TzorIniFile ini(Path());
  // Lower-case names match the file's upper-case ones, and the non-ASCII value comes back as the
  // same code units.
  EXPECT_EQ(ini.ReadString(u"tef", u"cnpj", u""), u"\u4e2d\u00e7");
  // An odd last byte is no character and hides nothing before it.
  Put(Utf16(u"[TEF]\r\nCNPJ=42") + "\x41");
  // The same object sees the new file, because a read outside a group loads the file on every
  // call. The odd trailing byte is dropped and CNPJ still reads 42.
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u""), u"42");
  // A byte-order mark alone, or half of one.
  Put("\xFF\xFE");
  // A mark with nothing after it is an empty UTF-16 file. A lone FF byte is no whole mark, so it
  // reads as one code page 1252 line outside any section. Both give the default.
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u"d"), u"d");
  Put("\xFF");
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u"d"), u"d");
}

TEST_F(IniFileTest, IntegerAndBooleanForms) {
  // Each case gives IniTextToInt a text and a default; an expected value equal to the default
  // marks text that is not an integer. Decimal must fit int32, so 2147483648 falls back.
  // Hexadecimal is the 32-bit pattern, so $FFFFFFFF is -1 and $100000000 falls back. Leading zeros
  // are allowed: 0x000000000001 gives 1.
  struct Case {
    std::u16string text;
    std::int32_t def;
    std::int32_t expected;
  } cases[] = {
      {u"42", -1, 42},           {u"-42", -1, -42},          {u"+7", -1, 7},
      {u"0x1F", -1, 31},         {u"0X1f", -1, 31},          {u"$1F", -1, 31},
      {u"$ff", -1, 255},         {u"0x", -1, -1},            {u"$", -1, -1},
      {u"0x1G", -1, -1},         {u"abc", 5, 5},             {u"", 5, 5},
      {u"12a", 5, 5},            {u"1 2", 5, 5},             {u"-", 5, 5},
      {u"2147483647", 0, 2147483647},                        {u"2147483648", 5, 5},
      {u"-2147483648", 0, INT32_MIN},                        {u"-2147483649", 5, 5},
      {u"$FFFFFFFF", 0, -1},     {u"0x7FFFFFFF", 0, 2147483647},
      {u"$100000000", 5, 5},     {u"0x000000000001", 0, 1},  {u"007", 0, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(IniTextToInt(c.text, c.def), c.expected) << U8(c.text);

  // One file covers ReadInteger and ReadBool. BE is present but empty and BX holds no integer, so
  // each gives whichever default is passed; B2 shows that any non-zero integer is true.
  Put("[TEF]\r\nN=0x1F\r\nL=letras\r\nB2=2\r\nB0=0\r\nBE=\r\nBX=x\r\n");
  TzorIniFile ini(Path());
  EXPECT_EQ(ini.ReadInteger(u"TEF", u"N", 0), 31);
  EXPECT_EQ(ini.ReadInteger(u"TEF", u"L", 0), 0);
  EXPECT_EQ(ini.ReadInteger(u"TEF", u"ausente", 9), 9);
  EXPECT_TRUE(ini.ReadBool(u"TEF", u"B2", false));
  EXPECT_FALSE(ini.ReadBool(u"TEF", u"B0", true));
  EXPECT_TRUE(ini.ReadBool(u"TEF", u"BE", true));   // empty: the default
  EXPECT_FALSE(ini.ReadBool(u"TEF", u"BX", false));  // no integer: the default
  EXPECT_TRUE(ini.ReadBool(u"TEF", u"BX", true));
  EXPECT_TRUE(ini.ReadBool(u"TEF", u"ausente", true));
}

// A new file takes its sections in the order of their first write, each key after its section's
// last line, with CR LF ends and code page 1252 bytes. WriteInteger gives "-5" and WriteBool gives
// "1" or "0".
TEST_F(IniFileTest, NewFileIsCodePage1252OwnerOnlyInWriteOrder) {
  TzorIniFile ini(Path(u"novo.ini"));
  // The euro sign is outside Latin-1 but inside code page 1252, so it is written as one byte and
  // reads back unchanged.
  ini.WriteString(u"TEF", u"CNPJ", u"S\u00e3o \u20ac");
  ini.WriteInteger(u"TEF", u"NumeroPDV", -5);
  ini.WriteString(u"IMPRESSAO", u"NomeImpressora", u"\u4e2d");  // not in the code page
  ini.WriteBool(u"TEF", u"ExibirMensagemGpplus", true);
  ini.WriteBool(u"IMPRESSAO", u"ImpressaoAutomatica", false);
  EXPECT_EQ(Get(u"novo.ini"),
            "[TEF]\r\nCNPJ=S\xE3o \x80\r\nNumeroPDV=-5\r\nExibirMensagemGpplus=1\r\n"
            "[IMPRESSAO]\r\nNomeImpressora=?\r\nImpressaoAutomatica=0\r\n");
  // Only the permission bits are compared; the mask drops the file-type bits.
  struct stat st {};
  ASSERT_EQ(::stat(platform::ToUtf8(Path(u"novo.ini")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // These reads go through the file just written, so they check that its code page 1252 bytes
  // decode back to the written text.
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u""), u"S\u00e3o \u20ac");
  EXPECT_EQ(ini.ReadInteger(u"TEF", u"NumeroPDV", 0), -5);
}

TEST_F(IniFileTest, WritingChangesOnlyTheKeyLine) {
  // The file holds a comment, a key before any section (never found), a padded lower-case key
  // line, a quoted value, a blank line, another section and a second [TEF]. Every case checks
  // these bytes stay as they were.
  const std::string before =
      "; configura\xE7\xE3o da loja\r\n"
      "orfa=antes de tudo\r\n"
      "[TEF]\r\n"
      "  cnpj = 111 \r\n"
      "Desconhecida=\"mantida\"\r\n"
      "\r\n"
      "[OUTRA]\r\n"
      "CNPJ=999\r\n"
      "[TEF]\r\n"
      "Segunda=x\r\n";
  // Replacing rewrites the whole found line with the file's key spelling and no padding. A new key
  // goes before the blank line. A key found only in the second [TEF] still goes into the first,
  // because the first section wins. An unknown section goes at the end.
  struct Case {
    const char* what;
    std::u16string section, key, value;
    std::string after;
  } cases[] = {
      {"replace in place, keeping the file's key spelling", u"TEF", u"CNPJ", u"222",
       "; configura\xE7\xE3o da loja\r\norfa=antes de tudo\r\n[TEF]\r\ncnpj=222\r\nDesconhecida=\"mantida\"\r\n\r\n"
       "[OUTRA]\r\nCNPJ=999\r\n[TEF]\r\nSegunda=x\r\n"},
      {"new key after the last non-blank line of the first section", u"tef", u"Nova", u"1",
       "; configura\xE7\xE3o da loja\r\norfa=antes de tudo\r\n[TEF]\r\n  cnpj = 111 \r\nDesconhecida=\"mantida\"\r\n"
       "Nova=1\r\n\r\n[OUTRA]\r\nCNPJ=999\r\n[TEF]\r\nSegunda=x\r\n"},
      {"key of the duplicate section goes to the first one", u"TEF", u"Segunda", u"y",
       "; configura\xE7\xE3o da loja\r\norfa=antes de tudo\r\n[TEF]\r\n  cnpj = 111 \r\nDesconhecida=\"mantida\"\r\n"
       "Segunda=y\r\n\r\n[OUTRA]\r\nCNPJ=999\r\n[TEF]\r\nSegunda=x\r\n"},
      {"new section at the end", u"CARTAO", u"NumeroCartao", u"",
       before + "[CARTAO]\r\nNumeroCartao=\r\n"},
  };
  // The read-back confirms the written line is the one a later read finds.
  for (const auto& c : cases) {
    Put(before);
    TzorIniFile ini(Path());
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(Get(), c.after) << c.what;
    EXPECT_EQ(ini.ReadString(c.section, c.key, u"<def>"), c.value) << c.what;
  }
}

TEST_F(IniFileTest, WritingKeepsLineBreakStyleAndMissingFinalBreak) {
  // A new line takes the first line's end, LF or CR LF. A file with no final break gets one before
  // the appended line, and the new line is ended too. Replacing the last line keeps its missing
  // break. A file of one unended line, or an empty file, uses CR LF.
  struct Case {
    std::string before;
    std::u16string section, key;
    std::string after;
  } cases[] = {
      {"[TEF]\nA=1\n", u"TEF", u"B", "[TEF]\nA=1\nB=v\n"},
      {"[TEF]\nA=1", u"TEF", u"B", "[TEF]\nA=1\nB=v\n"},
      {"[TEF]\r\nA=1", u"X", u"B", "[TEF]\r\nA=1\r\n[X]\r\nB=v\r\n"},
      {"[TEF]\r\nA=1", u"TEF", u"A", "[TEF]\r\nA=v"},
      {"[TEF]", u"TEF", u"A", "[TEF]\r\nA=v\r\n"},
      {"", u"TEF", u"A", "[TEF]\r\nA=v\r\n"},
      {"A=solta\r\n", u"TEF", u"A", "A=solta\r\n[TEF]\r\nA=v\r\n"},
      {"[TEF]\r\nA\r\n", u"TEF", u"A", "[TEF]\r\nA=v\r\n"},
  };
  for (const auto& c : cases) {
    Put(c.before);
    // A temporary object is enough: with no group open, each write stores the file before it
    // returns.
    TzorIniFile(Path()).WriteString(c.section, c.key, u"v");
    EXPECT_EQ(Get(), c.after) << c.before;
  }
}

// A file that begins with the UTF-8 byte-order mark is UTF-8; without the
// mark the same bytes are code page 1252. A NUL inside a section or key name
// ends the name, in every encoding.
TEST_F(IniFileTest, Utf8WithByteOrderMarkAndNulInNames) {
  const std::string bom = "\xEF\xBB\xBF";
  // The expected strings fix how many U+FFFD each malformed or cut sequence yields, so a change in
  // the decoder's replacement rule shows here. A half mark leaves two bytes before "[", so that
  // line opens no section. "CN \0PJ" shows blanks before a NUL stay part of the name.
  struct Case {
    const char* what;
    std::string file;
    std::u16string section, key, expected;
  } cases[] = {
      {"BOM before the first section", bom + "[TEF]\r\nModelo=T\xC3\xA9rmica\r\n", u"TEF", u"Modelo", u"Térmica"},
      {"BOM, section and key not ASCII, any case", bom + "[IMPRESS\xC3\x83O]\nCONFIGURA\xC3\x87\xC3\x83O=1\n",
       u"impressão", u"configuração", u"1"},
      {"BOM, a character beyond the BMP", bom + "[T]\nV=\xF0\x9F\x98\x80!\n", u"T", u"V", u"\U0001F600!"},
      {"BOM, bytes of no character read U+FFFD", bom + "[T]\nV=a\xC3(\xE0\x80\x80\xED\xA0\x80\xFFz\n", u"T", u"V",
       u"a\uFFFD(\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDz"},
      {"BOM, a character cut by the end of the file", bom + "[T]\nV=a\xE2\x82", u"T", u"V", u"a\uFFFD\uFFFD"},
      {"BOM alone", bom, u"TEF", u"Modelo", u"<def>"},
      {"no BOM: UTF-8 bytes are code page 1252", "[TEF]\r\nModelo=T\xC3\xA9rmica\r\n", u"TEF", u"Modelo",
       u"TÃ©rmica"},
      {"no BOM: code page 1252", "[TEF]\r\nModelo=T\xE9rmica\r\n", u"TEF", u"Modelo", u"Térmica"},
      {"half a BOM is code page 1252", "\xEF\xBB[TEF]\r\nA=1\r\n", u"TEF", u"A", u"<def>"},
      {"NUL in a section name ends it", "[TE\0XY]\r\nA=1\r\n"s, u"TE", u"A", u"1"},
      {"NUL in a section name: nor is the name without it", "[TE\0F]\r\nA=1\r\n"s, u"TEF", u"A", u"<def>"},
      {"NUL in a key name ends it", "[TEF]\r\nCN\0PJ=7\r\n"s, u"TEF", u"CN", u"7"},
      {"NUL in a key name: the name without it is absent", "[TEF]\r\nCN\0PJ=7\r\n"s, u"TEF", u"CNPJ", u"<def>"},
      {"NUL in a key name, blanks before the NUL stay", "[TEF]\r\nCN \0PJ=7\r\n"s, u"TEF", u"CN", u"<def>"},
      {"NUL at the start of a key name: an empty name", "[TEF]\r\n\0X=7\r\n"s, u"TEF", u"", u"7"},
      {"NUL in names of a UTF-8 file", bom + "[T\xC3\xA9\0x]\nK\xC3\xA9\0y=2\n"s, u"Té", u"Ké", u"2"},
  };
  for (const auto& c : cases) {
    Put(c.file);
    TzorIniFile ini(Path());
    EXPECT_EQ(ini.ReadString(c.section, c.key, u"<def>"), c.expected) << c.what;
  }
  Put(Utf16(u"[TE\u0000X]\r\nCN\u0000Y=\u00e7\r\n"s));
  // In UTF-16 a NUL code unit ends section and key names the same way.
  TzorIniFile ini(Path());
  EXPECT_EQ(ini.ReadString(u"TE", u"CN", u"<def>"), u"\u00e7");
}

// Writing into a UTF-8 file keeps its mark and every other byte, and writes
// the changed line in UTF-8, also within a group of writes.
TEST_F(IniFileTest, Utf8FileStaysUtf8) {
  const std::string bom = "\xEF\xBB\xBF";
  // The file has a four-byte character in a comment, a byte that is no UTF-8 in X's value, and a
  // NUL in a key name. Writes must keep all of these bytes except on the lines they change.
  Put(bom + "; \xF0\x9F\x98\x80 caixa\r\n[IMPRESS\xC3\x83O]\r\nModelo=T\xC3\xA9rmica\r\nX=\xFF\r\n[TEF]\r\nCN\0PJ=1\r\n"s);
  TzorIniFile ini(Path());
  // The non-ASCII section name matches in another case. Only the Modelo line is rewritten, in
  // UTF-8.
  ini.WriteString(u"Impressão", u"Modelo", u"Não fiscal");
  EXPECT_EQ(Get(), bom + "; \xF0\x9F\x98\x80 caixa\r\n[IMPRESS\xC3\x83O]\r\nModelo=N\xC3\xA3o fiscal\r\nX=\xFF\r\n"
                         "[TEF]\r\nCN\0PJ=1\r\n"s);
  // In the group, X's line with the bad byte is replaced in UTF-8 and Nova follows it. CN matches
  // the name cut at the NUL, and the rewritten line keeps the file's full spelling, NUL included.
  // CARTÃO goes at the end.
  ini.BeginUpdate();
  ini.WriteString(u"IMPRESSÃO", u"X", u"ç");
  ini.WriteString(u"IMPRESSÃO", u"Nova", u"€");
  ini.WriteString(u"TEF", u"CN", u"2");
  ini.WriteString(u"CARTÃO", u"Número", u"é");
  // A read inside the group sees the group's content, not a fresh read of the file.
  EXPECT_EQ(ini.ReadString(u"IMPRESSÃO", u"Modelo", u""), u"Não fiscal");
  ini.EndUpdate();
  const std::string expected = bom +
                               "; \xF0\x9F\x98\x80 caixa\r\n[IMPRESS\xC3\x83O]\r\nModelo=N\xC3\xA3o fiscal\r\n"
                               "X=\xC3\xA7\r\nNova=\xE2\x82\xAC\r\n[TEF]\r\nCN\0PJ=2\r\n"
                               "[CART\xC3\x83O]\r\nN\xC3\xBAmero=\xC3\xA9\r\n"s;
  EXPECT_EQ(Get(), expected);
  // A new object reads fresh, showing the stored UTF-8 decodes back and that names match in any
  // case.
  TzorIniFile again(Path());
  EXPECT_EQ(again.ReadString(u"cartão", u"NÚMERO", u""), u"é");
  EXPECT_EQ(again.ReadString(u"IMPRESSÃO", u"Nova", u""), u"€");
}

TEST_F(IniFileTest, Utf16FileStaysUtf16) {
  Put(Utf16(u"[TEF]\r\nCNPJ=1\r\n;\u4e2d\r\n"));
  TzorIniFile ini(Path());
  ini.WriteString(u"TEF", u"CNPJ", u"\u00e7\u4e2d");
  ini.WriteString(u"CARTAO", u"A", u"b");
  EXPECT_EQ(Get(), Utf16(u"[TEF]\r\nCNPJ=\u00e7\u4e2d\r\n;\u4e2d\r\n[CARTAO]\r\nA=b\r\n"));
  // An odd last byte stays where it was.
  Put(Utf16(u"[TEF]\r\nCNPJ=1") + "\x41");
  // The file was replaced under the same object, and the write reads it again. The odd trailing
  // byte stays after the rewritten line.
  ini.WriteString(u"TEF", u"CNPJ", u"2");
  EXPECT_EQ(Get(), Utf16(u"[TEF]\r\nCNPJ=2") + "\x41");
}

// Writing the stored value again, with names in another case, must not replace the file. The inode
// stays the same, which a rename would change.
TEST_F(IniFileTest, UnchangedValueLeavesTheFileAlone) {
  Put("[TEF]\r\nCNPJ=1\r\n");
  struct stat before {};
  ASSERT_EQ(::stat(platform::ToUtf8(Path()).c_str(), &before), 0);
  TzorIniFile(Path()).WriteString(u"tef", u"cnpj", u"1");
  struct stat after {};
  ASSERT_EQ(::stat(platform::ToUtf8(Path()).c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not replaced
}

// Each CR and each LF in a value becomes one space (CR LF gives two), so a value cannot start a
// new key or section line.
TEST_F(IniFileTest, LineBreaksInAValueCannotPlantKeys) {
  Put("[TEF]\r\nCNPJ=1\r\n");
  TzorIniFile ini(Path());
  ini.WriteString(u"TEF", u"CNPJ", u"12345678000199\r\nChaveAutenticacao=intrusa\n[CARTAO]");
  EXPECT_EQ(Get(), "[TEF]\r\nCNPJ=12345678000199  ChaveAutenticacao=intrusa [CARTAO]\r\n");
  EXPECT_EQ(ini.ReadString(u"TEF", u"ChaveAutenticacao", u"ausente"), u"ausente");
}

// Only reads are limited to kIniMaxValueLength: 5000 characters are stored and 2047 come back. The
// second write replaces the whole long line.
TEST_F(IniFileTest, LongValuesRoundTripUpToTheReadLimit) {
  TzorIniFile ini(Path());
  ini.WriteString(u"TEF", u"V", std::u16string(5000, u'y'));
  EXPECT_EQ(ini.ReadString(u"TEF", u"V", u""), std::u16string(2047, u'y'));
  ini.WriteString(u"TEF", u"V", u"curto");
  EXPECT_EQ(Get(), "[TEF]\r\nV=curto\r\n");
}

TEST_F(IniFileTest, DirectoryInsteadOfFileFailsClearlyAndSurvives) {
  ASSERT_TRUE(std::filesystem::create_directory(platform::ToUtf8(Path(u"pasta.ini"))));
  // A file inside the directory lets the test show that the failed write left the directory's
  // content alone.
  Put("conteudo", u"pasta.ini/dentro");
  TzorIniFile ini(Path(u"pasta.ini"));
  EXPECT_EQ(ConfigError([&] { ini.ReadString(u"TEF", u"CNPJ", u""); }),
            "Não foi possível ler o arquivo de configuração " + U8(Path(u"pasta.ini")));
  EXPECT_EQ(ConfigError([&] { ini.WriteString(u"TEF", u"CNPJ", u"1"); }),
            "Não foi possível gravar o arquivo de configuração " + U8(Path(u"pasta.ini")));
  EXPECT_EQ(Get(u"pasta.ini/dentro"), "conteudo");
  // The write error is also logged, with the exception's class name before the message.
  EXPECT_NE(Get(u"TEF_exception.log").find("EzorTEFConfigException : Não foi possível gravar o arquivo de "
                                            "configuração " +
                                            U8(Path(u"pasta.ini"))),
            std::string::npos);
}

// A symlink to nothing counts as a missing file, not a read failure, so the default comes back.
TEST_F(IniFileTest, DanglingSymlinkReadsAsNoFile) {
  ASSERT_EQ(::symlink(platform::ToUtf8(Path(u"alvo-inexistente")).c_str(), platform::ToUtf8(Path()).c_str()), 0);
  TzorIniFile ini(Path());
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u"d"), u"d");
}

TEST_F(IniFileTest, UnreadableFileFailsClearlyAndIsKept) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file; the directory case covers an unreadable path";
  Put("[TEF]\r\nCNPJ=1\r\n");
  // With mode 0 the path exists but cannot be opened: the read-error case, not the missing-file
  // case.
  ASSERT_EQ(::chmod(platform::ToUtf8(Path()).c_str(), 0), 0);
  TzorIniFile ini(Path());
  EXPECT_EQ(ConfigError([&] { ini.ReadString(u"TEF", u"CNPJ", u""); }),
            "Não foi possível ler o arquivo de configuração " + U8(Path()));
  // A write must not replace a file it could not read.
  EXPECT_EQ(ConfigError([&] { ini.WriteString(u"TEF", u"X", u"1"); }),
            "Não foi possível gravar o arquivo de configuração " + U8(Path()));
  // Read permission comes back so Get can check the bytes.
  ASSERT_EQ(::chmod(platform::ToUtf8(Path()).c_str(), 0600), 0);
  EXPECT_EQ(Get(), "[TEF]\r\nCNPJ=1\r\n");
}

TEST_F(IniFileTest, FailedWriteLeavesTheOldFileIntact) {
  // The temporary file beside a 250-character name cannot be made (its name
  // is too long): the replace fails even for root.
  const std::u16string longName = std::u16string(246, u'c') + u".ini";
  Put("[TEF]\r\nCNPJ=1\r\n", longName);
  TzorIniFile ini(Path(longName));
  // The read works, so the failure that follows comes from the store alone.
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u""), u"1");
  EXPECT_EQ(ConfigError([&] { ini.WriteString(u"TEF", u"CNPJ", u"2"); }),
            "Não foi possível gravar o arquivo de configuração " + U8(Path(longName)));
  EXPECT_EQ(Get(longName), "[TEF]\r\nCNPJ=1\r\n");
  // Nothing is left behind beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(platform::ToUtf8(host.Dir()))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // the file and the exception log
}

TEST_F(IniFileTest, ReadOnlyDirectoryKeepsTheOldFile) {
  // The directory is made read-only after the file is put in it. No temporary file can then be
  // made beside the file, so the replace fails and the old bytes stay.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories; the long-name case covers this";
  ASSERT_TRUE(std::filesystem::create_directory(platform::ToUtf8(Path(u"ro"))));
  Put("[TEF]\r\nCNPJ=1\r\n", u"ro/t.ini");
  ASSERT_EQ(::chmod(platform::ToUtf8(Path(u"ro")).c_str(), 0500), 0);
  TzorIniFile ini(Path(u"ro/t.ini"));
  EXPECT_EQ(ConfigError([&] { ini.WriteString(u"TEF", u"CNPJ", u"2"); }),
            "Não foi possível gravar o arquivo de configuração " + U8(Path(u"ro/t.ini")));
  ASSERT_EQ(::chmod(platform::ToUtf8(Path(u"ro")).c_str(), 0700), 0);
  EXPECT_EQ(Get(u"ro/t.ini"), "[TEF]\r\nCNPJ=1\r\n");
}

// The replace makes a new file, yet mode 0640 survives, so the old file's permissions carry over
// instead of the 0600 used for new files.
TEST_F(IniFileTest, ExistingFileKeepsItsPermissions) {
  Put("[TEF]\r\nCNPJ=1\r\n");
  ASSERT_EQ(::chmod(platform::ToUtf8(Path()).c_str(), 0640), 0);
  TzorIniFile(Path()).WriteString(u"TEF", u"CNPJ", u"2");
  struct stat st {};
  ASSERT_EQ(::stat(platform::ToUtf8(Path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(IniFileTest, GroupedWritesReachTheFileOnceAtTheOutermostEnd) {
  Put("; mantido\r\n[TEF]\r\nCNPJ=1\r\n");
  TzorIniFile ini(Path());
  // Nested groups: the inner EndUpdate stores nothing, and reads inside the group see its pending
  // writes. Only the outer EndUpdate stores both changes, in one replace.
  ini.BeginUpdate();
  ini.WriteString(u"TEF", u"CNPJ", u"2");
  ini.BeginUpdate();
  ini.WriteString(u"CARTAO", u"A", u"x");
  ini.EndUpdate();
  EXPECT_EQ(Get(), "; mantido\r\n[TEF]\r\nCNPJ=1\r\n");  // still the old content
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u""), u"2");    // the group sees its writes
  EXPECT_EQ(ini.ReadString(u"cartao", u"a", u""), u"x");
  ini.EndUpdate();
  EXPECT_EQ(Get(), "; mantido\r\n[TEF]\r\nCNPJ=2\r\n[CARTAO]\r\nA=x\r\n");
  // After the group, reads see the file again.
  Put("[TEF]\r\nCNPJ=3\r\n");
  // With the group over, a read loads the file again and sees the outside change.
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u""), u"3");
}

TEST_F(IniFileTest, GroupReadsTheFileOnceAndWritesNothingWhenNothingChanged) {
  // The group keeps the content of its first read, so a change made from outside during the group
  // stays unseen. Writing the same value changes nothing, so EndUpdate stores nothing and the
  // outside change survives.
  Put("[TEF]\r\nCNPJ=1\r\n");
  TzorIniFile ini(Path());
  ini.BeginUpdate();
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u""), u"1");
  Put("[TEF]\r\nCNPJ=9\r\n");  // changed behind the group's back
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u""), u"1");
  ini.WriteString(u"TEF", u"CNPJ", u"1");
  ini.EndUpdate();
  EXPECT_EQ(Get(), "[TEF]\r\nCNPJ=9\r\n");
}

TEST_F(IniFileTest, FailedGroupStoreKeepsTheOldFileAndEndsTheGroup) {
  // The outer EndUpdate fails to store because of the long name. The exception still ends the
  // group, so the next read loads the file and sees 1, not the pending 2.
  const std::u16string longName = std::u16string(246, u'g') + u".ini";
  Put("[TEF]\r\nCNPJ=1\r\n", longName);
  TzorIniFile ini(Path(longName));
  ini.BeginUpdate();
  ini.WriteString(u"TEF", u"CNPJ", u"2");
  ini.WriteString(u"TEF", u"X", u"3");
  EXPECT_EQ(ConfigError([&] { ini.EndUpdate(); }),
            "Não foi possível gravar o arquivo de configuração " + U8(Path(longName)));
  EXPECT_EQ(Get(longName), "[TEF]\r\nCNPJ=1\r\n");
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u""), u"1");  // the group is over
}

// Values are kept exactly, quotation marks and blanks included. Names match in any case, non-ASCII
// letters too. Sections and Keys return each name as first written (TEF, not tef or Tef), in
// first-write order.
TEST(MemIniFileTest, StoresExactValuesInWriteOrder) {
  testing::TestHost host;
  TzorMemIniFile ini;
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u"d"), u"d");
  ini.WriteString(u"TEF", u"CNPJ", u"  \"1\" ");
  ini.WriteInteger(u"tef", u"NumeroPDV", 31);
  ini.WriteBool(u"CARTAO", u"Ativo", true);
  // Overwrites the existing value without renaming the key, so Keys still lists CNPJ.
  ini.WriteString(u"Tef", u"cnpj", u"2");
  ini.WriteString(u"A\u00c7\u00c3O", u"k", u"");
  EXPECT_EQ(ini.ReadString(u"TEF", u"CNPJ", u""), u"2");
  EXPECT_EQ(ini.ReadInteger(u"TEF", u"NUMEROPDV", 0), 31);
  EXPECT_TRUE(ini.ReadBool(u"cartao", u"ativo", false));
  EXPECT_EQ(ini.ReadString(u"a\u00e7\u00e3o", u"K", u"d"), u"");
  EXPECT_EQ(ini.Sections(), (std::vector<std::u16string>{u"TEF", u"CARTAO", u"A\u00c7\u00c3O"}));
  EXPECT_EQ(ini.Keys(u"tef"), (std::vector<std::u16string>{u"CNPJ", u"NumeroPDV"}));
  EXPECT_TRUE(ini.Keys(u"nada").empty());
  ini.WriteString(u"TEF", u"X", u"  \"1\" ");
  EXPECT_EQ(ini.ReadString(u"TEF", u"X", u""), u"  \"1\" ");
}

}  // namespace
}  // namespace vexa
