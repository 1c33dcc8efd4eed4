/*
 * Builds the Russian texts the window shows about a run. The counts are spliced in as digits and
 * the words around them picked to agree, while file and folder names pass through text::Printable
 * before they reach a message.
 */
#include "window/Questions.h"

#include "text/Printable.h"

namespace {

// A message names at most this many files, and then how many more there are.
constexpr size_t kNamedInMessage = 20;

}  // namespace

// 21 passes (21 % 10 is 1), 11 and 111 do not (both leave 11 from 100), and neither does 0.
bool TakesSingular(long n) {
  return n % 10 == 1 && n % 100 != 11;
}

std::string Listed(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t k = 0; k < lines.size() && k < kNamedInMessage; ++k)
    text.append("\n").append(text::Printable(lines[k]));
  // With 23 lines, 20 are named and the last line says 3 more; with exactly 20 nothing is added.
  if (lines.size() > kNamedInMessage)
    text += "\n... и ещё " + std::to_string(lines.size() - kNamedInMessage);
  return text;
}

std::string RewriteAgainQuestion(long credited, long pages) {
  // The noun agrees with the pages and the verb with the credited ones; the pronoun is singular
  // for exactly 1, so 21 takes a singular verb but a plural pronoun.
  return std::to_string(credited) + " из " + std::to_string(pages) +
         (TakesSingular(pages) ? " страницы " : " страниц ") +
         (TakesSingular(credited) ? "уже содержит" : "уже содержат") + " наш хвост: переписать " +
         (credited == 1 ? "её" : "их") + " ещё раз?";
}

std::string LowercaseFolderQuestion(long mismatches, const std::string& folder) {
  return "Ссылок на страницах, которые совпадают с именем файла только без учёта регистра букв: " +
         std::to_string(mismatches) +
         ".\nПеревести в нижний регистр имена всех файлов и папок в \"" + text::Printable(folder) +
         "\" и исправить оставшиеся ссылки?";
}

std::string LowercasedFolderReport(const FolderLowercasing& done) {
  return "Переименовано файлов и папок: " + std::to_string(done.renamed) +
         ", исправлено ссылок: " + std::to_string(done.mended) + "." +
         (done.errors.empty() ? std::string() : "\nНе удалось:" + Listed(done.errors));
}
