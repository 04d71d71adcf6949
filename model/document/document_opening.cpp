/*
 * Words the outcome of reading a document file and shows it as a warning. TellDocumentOpening gets
 * its text from DocumentOpeningWarning, and an empty text is what keeps the message box away. The
 * outcome's clauses are set into fixed sentences, so their punctuation must match the place they
 * fill.
 */
#include "model/document/document_opening.h"

#include <cctype>

#include "model/document/document_damage.h"
#include "model/document/document_file_internal.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"

namespace qv {

namespace {

std::string Capitalised(std::string text) {
  // The cast keeps bytes above 127 from reaching toupper as negative values, which is undefined.
  // "from byte 1,024 on" becomes "From byte 1,024 on".
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string DocumentOpeningWarning(const DocumentOpening& opening) {
  // The file name as the desktop spells it, inside a text of the suite.
  const std::string document = "The document \"" + TextFromDesktopName(DesktopName(opening.file_name)) + "\" ";
  using Kind = DocumentOpening::Kind;
  // Without a default, a kind added but not handled here ends at the empty text below and opens
  // with no warning.
  switch (opening.kind) {
    case Kind::Whole:
      return std::string();
    case Kind::WholeButOneCount:
      return document + "has been opened whole, but " + opening.damage + ".";
    case Kind::OneNumberMended:
      return document + "is damaged: " + opening.damage + ". With that number read as " +
             GroupedThousands(opening.mended_to) +
             ", the rest of the file fits, and everything it holds has been opened. Saving over the file asks first.";
    case Kind::EndedEarly:
      return document + "is incomplete: the file ends early. " + Capitalised(opening.left_out) +
             ". Everything it holds whole up to there has been opened.";
    case Kind::ZerosNeverWritten:
      return document + "is incomplete: its end was never written. " + Capitalised(opening.left_out) +
             ". Everything it holds whole before the zeros has been opened.";
    case Kind::ZerosReadAsEnd:
      return document + "has been opened, but " + opening.left_out + ". Saving over the file asks first.";
    case Kind::BytesAfter:
      return document + "has been opened whole, but the file holds " + opening.left_out +
             ", which are no part of it. Saving over the file asks first, as the file would lose them.";
    // Here damage is a full sentence with its own full stop, so only a space follows; the other
    // kinds hold a bare clause.
    case Kind::DamagedPart:
      return document + "cannot be opened whole. " + opening.damage +
             " What it holds whole before the damage has been opened; left out is " + opening.left_out +
             ". Saving over the file asks first.";
  }
  return std::string();
}

// LoadKrxFile calls this only when its caller passes no DocumentOpening to fill.
void TellDocumentOpening(const DocumentOpening& opening) {
  const std::string warning = DocumentOpeningWarning(opening);
  if (!warning.empty())
    CurrentUserInterface().MessageBox(warning, detail::kCaptionWarning, MB_OK | MB_ICONWARNING);
}

}  // namespace qv
