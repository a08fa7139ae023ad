// The wrapper over gettext against the catalogs the build made from po/: each language's
// catalog is found beside the programs and answers in UTF-8, plural forms follow each language's
// rule, and a language without a catalog, or the C locale, gives the English text back. The
// expected texts are written out by hand from the LANG.po files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <sstream>
#include <string>

#include "platform/locale/Translation.h"
#include "testsupport/Language.h"

using qb::locale::Translate;
using qb::locale::TranslatePlural;
using test_support::ScopedLanguage;

namespace {

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TEST(Translation, EveryLanguageHasItsCatalogInTheFolderFound) {
  std::istringstream languages(QB_LANGUAGES);
  std::string language;
  int count = 0;
  while (languages >> language) {
    SCOPED_TRACE(language);
    EXPECT_TRUE(IsFile(std::string(qb::locale::CatalogFolder()) + "/" + language +
                       "/LC_MESSAGES/quillbyte.mo"));
    ++count;
  }
  EXPECT_EQ(count, 10);
  EXPECT_EQ(std::string(qb::locale::CatalogFolder()), QB_BUILD_CATALOGS);
}

TEST(Translation, TextsComeInTheLanguageAskedFor) {
  struct Case {
    const char* language;
    const char* english;
    const char* translated;
  };
  const Case cases[] = {
      {"de", "&Convert", "&Umwandeln"},
      {"fr", "&Keep file", "&Garder le fichier"},
      {"pt_BR", "&Skip", "&Pular"},
      {"pl", "C&ancel", "&Anuluj"},
      {"ru", "C&odepage:", "Ко&дировка:"},
      {"ja", "Unknown", "不明"},
      {"ko", "Convert &anyway", "그래도 변환(&A)"},
      {"zh_CN", "Target format:", "目标格式："},
      // The first of a list that has a catalog.
      {"xx:es", "Convert text…", "Convertir texto…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ScopedLanguage language(c.language);
    EXPECT_STREQ(Translate(c.english), c.translated);
  }
}

TEST(Translation, EnglishWhereThereIsNoCatalogOrNoLocale) {
  {
    ScopedLanguage language("xx");
    EXPECT_STREQ(Translate("Convert"), "Convert");
  }
  {
    ScopedLanguage language("en");
    EXPECT_STREQ(Translate("Skip"), "Skip");
  }
  // The C locale speaks English whatever LANGUAGE says, as gettext has it.
  ScopedLanguage language("de");
  std::setlocale(LC_ALL, "C");
  EXPECT_STREQ(Translate("Convert"), "Convert");
  // An empty text stays itself rather than giving the catalog's header.
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_STREQ(Translate(""), "");
}

TEST(Translation, PluralFormsFollowEachLanguagesRule) {
  const char* singular = " Also %lld character has no equivalent in %s and would be replaced, "
                         "the first on line %lld.";
  const char* plural = " Also %lld characters have no equivalent in %s and would be replaced, "
                       "the first on line %lld.";
  struct Case {
    const char* language;
    unsigned long count;
    const char* starts;
  };
  const Case cases[] = {
      {"xx", 1, " Also %lld character has"},  {"xx", 2, " Also %lld characters have"},
      {"fr", 0, " De plus, %lld caractère n"}, {"fr", 1, " De plus, %lld caractère n"},
      {"de", 0, " Außerdem haben"},            {"de", 1, " Außerdem hat"},
      {"ru", 1, " Кроме того, %lld символ "},  {"ru", 3, " Кроме того, %lld символа "},
      {"ru", 5, " Кроме того, %lld символов "}, {"ru", 11, " Кроме того, %lld символов "},
      {"ru", 21, " Кроме того, %lld символ "}, {"pl", 1, " Ponadto %lld znak "},
      {"pl", 22, " Ponadto %lld znaki "},      {"pl", 12, " Ponadto %lld znaków "},
      {"ja", 1, "また %1$lld 文字"},           {"ja", 7, "また %1$lld 文字"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.count));
    ScopedLanguage language(c.language);
    EXPECT_EQ(std::string(TranslatePlural(singular, plural, c.count)).rfind(c.starts, 0), 0u)
        << TranslatePlural(singular, plural, c.count);
  }
}

}  // namespace
