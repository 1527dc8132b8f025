#include "bridge/app_event.hpp"

#include <cstdio>

#include "common/text.hpp"

namespace velto {
namespace {

// Quoted text with \" \\ \n \r \t \0 escapes; other control characters (C0, DEL, C1) become
// \u{...} code-point escapes, and invalid UTF-8 shows as U+FFFD.
void append_quoted(std::string& out, const std::string& text) {
  out.push_back('"');
  const std::string valid = utf8_lossy(text);
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    // C1 controls are U+0080..U+009F, encoded C2 80..C2 9F; other bytes from 0x80 up are parts
    // of printable characters and are copied.
    const bool c1 =
        c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) {
      const unsigned code = c1 ? static_cast<unsigned char>(valid[i + 1]) : c;
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", code);
      out += buffer;
      if (c1) ++i;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  out.push_back('"');
}

struct DebugWriter {
  std::string& out;
  void operator()(const OpenPage& e) const {
    out += "OpenPage { url: ";
    append_quoted(out, e.url);
    out += " }";
  }
  void operator()(const ClosePage& e) const {
    out += "ClosePage { page_id: " + std::to_string(e.page_id) + " }";
  }
  void operator()(const ListPages&) const { out += "ListPages"; }
  void operator()(const LoadFinished& e) const {
    out += "LoadFinished { page_id: " + std::to_string(e.page_id) + ", url: ";
    append_quoted(out, e.url);
    out += " }";
  }
  void operator()(const PageCaptured& e) const {
    out += "PageCaptured { page_id: " + std::to_string(e.page_id) + ", url: ";
    append_quoted(out, e.url);
    out += ", html: ";
    append_quoted(out, e.html);
    if (e.document_replaced) out += ", document_replaced: true";
    out += " }";
  }
  void operator()(const CaptureDeadline& e) const {
    out += "CaptureDeadline { page_id: " + std::to_string(e.page_id) +
           (e.released ? ", released: true }" : ", released: false }");
  }
  // The token is a secret: only whether one came along is shown.
  void operator()(const HandedLaunch& e) const {
    out += "HandedLaunch { api_base: ";
    if (e.api_base) {
      append_quoted(out, *e.api_base);
    } else {
      out += "None";
    }
    out += e.session_token ? ", session_token: \"…\"" : ", session_token: None";
    out += ", open_urls: [";
    for (std::size_t i = 0; i < e.open_urls.size(); ++i) {
      if (i > 0) out += ", ";
      append_quoted(out, e.open_urls[i]);
    }
    out += "] }";
  }
};

}  // namespace

std::string debug_text(const AppEvent& event) {
  std::string out;
  std::visit(DebugWriter{out}, event);
  return out;
}

std::string debug_text(const EventLoopClosed& failure) {
  return "EventLoopClosed(" + debug_text(failure.event) + ")";
}

}  // namespace velto
