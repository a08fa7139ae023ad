// The user's language, through gettext: every text a person reads is written in English in the
// sources and looked up here in the catalogs of the text domain "quillbyte", as the desktop's
// other programs do. The language follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG as the process's
// locale has taken them (setlocale(LC_ALL, "") is the starting program's call: a file manager's,
// addon-host's, the stand-alone launch's). With no catalog for the language, or in the C locale,
// a text comes back as the English given. Translations come back in UTF-8 whatever the locale's
// character set. Safe on any thread; never changes the process's default text domain, which
// belongs to the program that loaded us.
#pragma once

namespace qb::locale {

constexpr char TEXT_DOMAIN[] = "quillbyte";

// The text in the user's language; the returned text lives as long as the process.
const char* Translate(const char* english);
// The form for count of a text with a singular and a plural, in the user's language.
const char* TranslatePlural(const char* singular, const char* plural, unsigned long count);

// The folder whose LANG/LC_MESSAGES/quillbyte.mo catalogs are used, found from where this code
// lies: PREFIX/share/locale for an image installed in PREFIX/lib/quillbyte, and otherwise the
// build's share/locale beside its bin/.
const char* CatalogFolder();

}  // namespace qb::locale
