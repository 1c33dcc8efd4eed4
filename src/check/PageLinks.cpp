#include "check/PageLinks.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <memory>

#include "platform/PathText.h"
#include "platform/Utf8.h"

namespace check {

namespace {

// The attribute that names a file on each element that has one. The parser gives element
// names in lowercase.
const char* LinkAttribute(const char* e) {
  auto is = [e](const char* name) { return std::strcmp(e, name) == 0; };
  switch (e[0]) {
    case 'a':
      return e[1] == '\0' || is("area") ? "href" : nullptr;
    case 'l':
      return is("link") ? "href" : nullptr;
    case 'i':
      return is("img") || is("iframe") || is("input") ? "src" : nullptr;
    case 's':
      return is("script") ? "src" : nullptr;
    case 'f':
      return is("frame") ? "src" : nullptr;
    case 'e':
      return is("embed") ? "src" : nullptr;
    case 'b':
      return is("body") ? "background" : nullptr;
    case 't':
      return is("table") || is("td") ? "background" : nullptr;
    default:
      return nullptr;
  }
}

// A value parsed from a page that was read as ISO-8859-1 holds each page byte as one code
// point below 256; those become the bytes again. Larger code points can only come from
// character references, and stay UTF-8.
std::string Latin1Bytes(const char* utf8) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
    if (*p < 0x80) {
      out += static_cast<char>(*p++);
    } else if ((p[0] & 0xE0) == 0xC0 && p[0] <= 0xC3 && (p[1] & 0xC0) == 0x80) {
      out += static_cast<char>(((p[0] & 0x03) << 6) | (p[1] & 0x3F));
      p += 2;
    } else {
      out += static_cast<char>(*p++);
    }
  }
  return out;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Where the attribute `name` begins in the start tag [from, to), ignoring ASCII case and the
// text of quoted values; or null.
const char* FindAttributeName(const char* from, const char* to, const char* name) {
  const size_t n = std::strlen(name);
  char last = ' ';  // the last byte before p that is not a space
  for (const char* p = from + 1; p < to; ++p) {
    if ((*p == '"' || *p == '\'') && last == '=') {
      const void* close = std::memchr(p + 1, *p, static_cast<size_t>(to - p - 1));
      if (close == nullptr)
        return nullptr;
      p = static_cast<const char*>(close);
      last = *p;
      continue;
    }
    if (IsSpace(*p))
      continue;
    const bool starts_name = IsSpace(p[-1]) || p[-1] == '"' || p[-1] == '\'';
    if (starts_name && static_cast<size_t>(to - p) >= n) {
      size_t k = 0;
      while (k < n && platform::LowerChar(p[k]) == name[k])
        ++k;
      const char* q = p + k;
      while (q < to && IsSpace(*q))
        ++q;
      if (k == n && q < to && *q == '=')
        return p;
    }
    last = *p;
  }
  return nullptr;
}

struct Collector {
  std::vector<PageLink>* links;
  bool latin1;
};

// libxml2 calls this when a start tag has been read up to its ">", and counts lines at that
// point. A tag often spans lines, so the line is counted back to where the attribute's name
// stands, as far as the parser's buffer still holds the tag.
void OnStartElement(void* context, const xmlChar* name, const xmlChar** attributes) {
  if (attributes == nullptr)
    return;
  const char* wanted = LinkAttribute(reinterpret_cast<const char*>(name));
  if (wanted == nullptr)
    return;
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  auto* collector = static_cast<Collector*>(ctxt->_private);
  for (const xmlChar** a = attributes; a[0] != nullptr; a += 2) {
    if (a[1] == nullptr || std::strcmp(reinterpret_cast<const char*>(a[0]), wanted) != 0)
      continue;
    const char* base = reinterpret_cast<const char*>(ctxt->input->base);
    const char* cur = reinterpret_cast<const char*>(ctxt->input->cur);
    const char* tag = cur;
    while (tag > base && *tag != '<')
      --tag;
    const char* at = *tag == '<' ? FindAttributeName(tag, cur, wanted) : nullptr;
    if (at == nullptr)
      at = tag;
    long line = ctxt->input->line;
    for (const char* p = at; p < cur; ++p)
      line -= *p == '\n';
    const char* value = reinterpret_cast<const char*>(a[1]);
    collector->links->push_back(
        {line > 0 ? line : 1, collector->latin1 ? Latin1Bytes(value) : std::string(value)});
    return;  // the parser keeps only the first of repeated attributes
  }
}

bool IsAscii(std::string_view bytes) {
  unsigned char any = 0;
  for (char c : bytes)
    any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

struct ContextFree {
  void operator()(htmlParserCtxtPtr c) const { htmlFreeParserCtxt(c); }
};

// libxml2 ends a page at a NUL byte and counts only LF as a line end. The parser gets a copy
// with NUL as a space and a lone CR as LF (the same length, so lines keep their numbers),
// made only for pages that need it.
bool NeedsCleanCopy(std::string_view bytes) {
  if (std::memchr(bytes.data(), '\0', bytes.size()) != nullptr)
    return true;
  for (size_t p = 0; (p = bytes.find('\r', p)) != std::string_view::npos; ++p) {
    if (p + 1 == bytes.size() || bytes[p + 1] != '\n')
      return true;
  }
  return false;
}

std::string CleanCopy(std::string_view bytes) {
  std::string copy(bytes);
  for (size_t p = 0; p < copy.size(); ++p) {
    if (copy[p] == '\0')
      copy[p] = ' ';
    else if (copy[p] == '\r' && (p + 1 == copy.size() || copy[p + 1] != '\n'))
      copy[p] = '\n';
  }
  return copy;
}

}  // namespace

bool ReadPageLinks(std::string_view bytes, std::vector<PageLink>& links) {
  links.clear();
  if (bytes.size() > static_cast<size_t>(INT_MAX))
    return false;
  std::string copy;
  if (NeedsCleanCopy(bytes)) {
    copy = CleanCopy(bytes);
    bytes = copy;
  }
  std::unique_ptr<htmlParserCtxt, ContextFree> ctxt(htmlNewParserCtxt());
  if (!ctxt)
    return false;
  *ctxt->sax = xmlSAXHandler{};
  ctxt->sax->startElement = OnStartElement;
  ctxt->sax->initialized = 1;
  Collector collector{&links, !platform::IsValidUtf8(bytes)};
  // A page of ASCII alone is parsed without a decoder, which is faster and means the same.
  const bool ascii = !collector.latin1 && IsAscii(bytes);
  ctxt->_private = &collector;
  // The page's own encoding declaration is ignored: the values are wanted as the page's bytes.
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                      HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC;
  htmlDocPtr doc =
      htmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                         ascii              ? nullptr
                         : collector.latin1 ? "ISO-8859-1"
                                            : "UTF-8",
                         options);
  if (doc != nullptr)
    xmlFreeDoc(doc);
  return ctxt->disableSAX == 0 && ctxt->errNo != XML_ERR_NO_MEMORY &&
         ctxt->errNo != XML_ERR_UNSUPPORTED_ENCODING;
}

}  // namespace check
