// The command line as one text, as Windows hands it to a program
// (GetCommandLineW: UTF-16, the program's name first). It is split into
// words at blanks, as the DOS version split its command tail, quotes and
// all, with one addition: an argument that begins with a quote is one
// argument, read as Windows' own parser (CommandLineToArgvW) reads it, so
// that a path the shell quoted ("C:\Eigene Dateien\*.txt", as cmd's
// completion and PowerShell write it) is one. A password option keeps the
// DOS reading: /p"Blaue Stunde !" is three words that the password option
// joins again, so that what cmd passes as typed and what PowerShell
// rebuilds from its own parse ("/pBlaue Stunde !") are the same password.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where an argument stands in the text, in UTF-16 units: [First, End).
struct TextSpan {
  std::size_t First = 0;
  std::size_t End = 0;
};

// The arguments of text, argument 0 the program's name, appended to the
// empty texts as UTF-8 (a lone surrogate as its three bytes, so that no
// name is lost), and where each stands to spans. Argument 0 ends at the
// first blank, or in quotes at the next quote. A later argument that
// begins with a quote, or is /d or -d with a value that does (the one
// option whose value is a path), is read as CommandLineToArgvW reads it: a
// blank outside quotes ends it, quotes are dropped, 2n backslashes before
// a quote are n and the quote opens or closes, 2n+1 are n and a literal
// quote, a doubled quote inside quotes is one literal quote that closes
// them. Every other argument, and every word of a quoted password after
// the one that opens its quotes up to the one that closes them, is a word
// up to the next blank, quotes and all. Blanks are spaces and tabs. No
// text of a password is left behind in memory texts does not own.
void SplitCommandText(std::u16string_view text, std::vector<std::string>& texts,
                      std::vector<TextSpan>& spans);

// Rewrites text to the arguments of spans that are not secret (argument 0
// never is), joined by one blank each as they stand in it, then zeros to
// its end.
void RewriteCommandText(std::span<char16_t> text, const std::vector<TextSpan>& spans,
                        const std::vector<bool>& secret);
