// The streaming pack reader: the top-level object and the asset entries are scanned here, each asset's Base64
// going straight to the stager; every other member's text is kept (within the document cap) and read by the strict
// record reader at the end, as a pack without assets.
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "base/json.hpp"
#include "model/pack.hpp"
#include "model/pack_stager.hpp"

namespace gc::model {

namespace {

// Shared by every structural error, so a caller cannot tell from the message which rule the text
// broke.
constexpr std::string_view kNotAPack = "not a valid glowcast pack (.gcpack)";
// Counts the raw token, quotes and escapes included, and limits asset paths as well as keys.
constexpr std::size_t kMaxKeyBytes = 4096;
constexpr int kMaxDepth = 127;

// Reads with one byte of lookahead: peek() leaves the byte in place and get() takes it. A bare
// ++at_ is valid only right after a peek() or skip_space() that found a byte, because only then
// does at_ point into piece_.
class PackScanner {
 public:
  PackScanner(const PackSource& source, std::uint64_t document_cap) : source_(source), cap_(document_cap) {}

  // The next byte, or -1 at the end of the text.
  [[nodiscard]] Result<int> peek() {
    // A loop, since the new piece must be checked too. An empty piece marks the end of the text;
    // after it piece_ stays empty, so each later call returns -1 without asking the source again.
    while (at_ == piece_.size()) {
      if (ended_) return -1;
      piece_ = GC_TRY(source_());
      at_ = 0;
      if (piece_.empty()) ended_ = true;
    }
    // The cast keeps bytes from 0x80 up positive, so none of them can be mistaken for the -1 of
    // the end.
    return static_cast<unsigned char>(piece_[at_]);
  }
  [[nodiscard]] Result<int> get() {
    const int c = GC_TRY(peek());
    if (c >= 0) ++at_;
    return c;
  }
  [[nodiscard]] Result<int> skip_space() {
    for (;;) {
      const int c = GC_TRY(peek());
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
      ++at_;
    }
  }
  [[nodiscard]] Result<void> expect(char want) {
    // The end of the text arrives as -1, which equals none of the punctuation asked for, so a
    // cut-off pack fails here too.
    if (GC_TRY(skip_space()) != want) return fail(std::string(kNotAPack));
    ++at_;
    return {};
  }

  // One string token as written (quotes and escapes), appended to `out`; at most `cap` bytes.
  [[nodiscard]] Result<void> raw_string(std::string& out, std::size_t cap) {
    if (GC_TRY(skip_space()) != '"') return fail(std::string(kNotAPack));
    out += static_cast<char>(GC_TRY(get()));
    for (bool escaped = false;;) {
      const int c = GC_TRY(get());
      // The cap applies to all of `out`, including what it held before the call. That is how
      // raw_value() charges a string against the whole document collected so far.
      if (c < 0 || out.size() >= cap) return fail(std::string(kNotAPack));
      out += static_cast<char>(c);
      // The byte after a backslash is copied unjudged, so \" does not end the string, while in \\"
      // the second backslash is used up and the quote does.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        return {};
      }
    }
  }
  // A string decoded by the strict reader.
  [[nodiscard]] Result<std::string> string_value(std::size_t cap) {
    std::string raw;
    GC_TRY_VOID(raw_string(raw, cap));
    auto value = json::json_from_text(raw);
    if (!value || !value->is_string()) return fail(std::string(kNotAPack));
    return value->get<std::string>();
  }

  // One whole value's text appended to `out`, counted against the document cap; its syntax is judged later.
  [[nodiscard]] Result<void> raw_value(std::string& out) {
    int depth = 0;
    for (;;) {
      const int c = GC_TRY(skip_space());
      if (c < 0) return fail(std::string(kNotAPack));
      if (c == '"') {
        GC_TRY_VOID(raw_string(out, cap_));
      } else if (c == '{' || c == '[') {
        // The count starts at 0 for this value, so 127 nested containers pass and the 128th fails;
        // the object around the value is not counted.
        if (++depth > kMaxDepth) return fail(std::string(kNotAPack));
        out += static_cast<char>(GC_TRY(get()));
        continue;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return {};  // the end of the enclosing container: an empty value, refused when read
        --depth;
        out += static_cast<char>(GC_TRY(get()));
      } else if (c == ',' || c == ':') {
        // A delimiter at depth 0 belongs to the caller and stays unread. Nothing was appended, so
        // a member such as "a":, is left without a value for the later reader to refuse.
        if (depth == 0) return {};
        out += static_cast<char>(GC_TRY(get()));
        continue;
      } else {
        // A number or a word: up to the next delimiter.
        for (int d = c; d >= 0 && d != ',' && d != '}' && d != ']' && d != ':' && d != ' ' && d != '\t' && d != '\n' &&
                        d != '\r' && d != '"' && d != '{' && d != '[';
             d = GC_TRY(peek())) {
          out += static_cast<char>(GC_TRY(get()));
          if (out.size() > cap_) return fail(std::string(kNotAPack));
        }
      }
      if (out.size() > cap_) return fail(std::string(kNotAPack));
      if (depth == 0) return {};
    }
  }

  // A Base64 string, each character handed on as it comes; only "\/" and "\u00XX" escapes can stand for one.
  [[nodiscard]] Result<void> stream_string(PackStager& stager) {
    if (GC_TRY(skip_space()) != '"') return fail(std::string(kNotAPack));
    ++at_;
    std::string chunk;
    for (;;) {
      int c = GC_TRY(get());
      // Raw control characters are not allowed inside a JSON string; the same test catches the end
      // of the text, which is -1.
      if (c < 0 || c < 0x20) return fail(std::string(kNotAPack));
      if (c == '"') break;
      if (c == '\\') {
        const int e = GC_TRY(get());
        if (e == 'u') {
          int code = 0;
          for (int i = 0; i < 4; ++i) {
            const int h = GC_TRY(get());
            const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                           : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (v < 0) return fail(std::string(kNotAPack));
            code = code * 16 + v;
          }
          c = code < 0x80 ? code : 0x80;  // anything wider is no Base64 character either
        } else if (e == '"' || e == '\\' || e == '/') {
          c = e;
        } else if (e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          c = e == 'b' ? '\b' : e == 'f' ? '\f' : e == 'n' ? '\n' : e == 'r' ? '\r' : '\t';
        } else {
          return fail(std::string(kNotAPack));
        }
      }
      chunk += static_cast<char>(c);
      // Text goes to the stager in chunks of 65536 characters, so memory use here does not grow
      // with the size of the asset.
      if (chunk.size() >= (64u << 10)) {
        GC_TRY_VOID(stager.asset_text(chunk));
        chunk.clear();
      }
    }
    return stager.asset_text(chunk);
  }

 private:
  // Held by reference: the source must outlive the scanner.
  const PackSource& source_;
  std::uint64_t cap_;
  // A view of bytes the source owns. They must stay valid until the next source_() call, which
  // comes only once the whole piece is read.
  std::string_view piece_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

// One asset entry, {"rel": …, "b64": …} or ["rel", "b64"], staged.
Result<std::string> scan_asset(PackScanner& in, PackStager& stager) {
  // Only looks at the bracket; the branches below consume it through expect().
  const int open = GC_TRY(in.skip_space());
  std::optional<std::string> rel;
  bool have_b64 = false;
  // Opened before either member is read, because in the object form "b64" may come before "rel".
  // The path is needed only by close_asset().
  GC_TRY_VOID(stager.open_asset());
  if (open == '[') {
    GC_TRY_VOID(in.expect('['));
    rel = GC_TRY(in.string_value(kMaxKeyBytes));
    stager.name_asset(*rel);
    GC_TRY_VOID(in.expect(','));
    GC_TRY_VOID(in.stream_string(stager));
    GC_TRY_VOID(in.expect(']'));
  } else if (open == '{') {
    GC_TRY_VOID(in.expect('{'));
    if (GC_TRY(in.skip_space()) == '}') return fail(std::string(kNotAPack));
    for (;;) {
      const std::string key = GC_TRY(in.string_value(kMaxKeyBytes));
      GC_TRY_VOID(in.expect(':'));
      if (key == "rel") {
        // A repeated "rel" or "b64" is refused; a second "b64" would otherwise be appended to the
        // same open asset.
        if (rel) return fail(std::string(kNotAPack));
        rel = GC_TRY(in.string_value(kMaxKeyBytes));
        stager.name_asset(*rel);
      } else if (key == "b64") {
        if (have_b64) return fail(std::string(kNotAPack));
        have_b64 = true;
        GC_TRY_VOID(in.stream_string(stager));
      } else {
        std::string skipped;
        GC_TRY_VOID(in.raw_value(skipped));
        // Unknown members are dropped, but they must still be valid JSON, since nothing reads them
        // later.
        if (!json::json_from_text(skipped)) return fail(std::string(kNotAPack));
      }
      const int next = GC_TRY(in.skip_space());
      if (next == '}') break;
      // After a comma the loop wants another key, so a trailing comma before '}' fails in
      // string_value().
      GC_TRY_VOID(in.expect(','));
    }
    GC_TRY_VOID(in.expect('}'));
    if (!rel || !have_b64) return fail(std::string(kNotAPack));
  } else {
    return fail(std::string(kNotAPack));
  }
  GC_TRY_VOID(stager.close_asset(*rel));
  return *rel;
}

}  // namespace

// Assets are staged while the text is still being read, so the checks on format and version come
// after their files are written. Success is reported only through stager.finish().
Result<StagedPack> stage_pack(const std::filesystem::path& data_root, const PackSource& source,
                              const PackReadLimits& limits, const PackProbe& probe) {
  PackStager stager = GC_TRY(PackStager::begin(data_root, limits, probe));
  PackScanner in(source, limits.max_document_bytes);
  // Rebuilds the object without its assets: {"a":1,"assets":[…],"b":2} becomes {"a":1,"b":2}.
  std::string rest = "{";
  std::vector<Asset> assets;
  bool have_assets = false;
  GC_TRY_VOID(in.expect('{'));
  if (GC_TRY(in.skip_space()) != '}') {
    for (;;) {
      std::string key_text;
      GC_TRY_VOID(in.raw_string(key_text, kMaxKeyBytes));
      auto key = json::json_from_text(key_text);
      if (!key || !key->is_string()) return fail(std::string(kNotAPack));
      GC_TRY_VOID(in.expect(':'));
      if (key->get<std::string>() == "assets") {
        if (have_assets) return fail(std::string(kNotAPack));
        have_assets = true;
        GC_TRY_VOID(in.expect('['));
        if (GC_TRY(in.skip_space()) != ']') {
          for (;;) {
            // Only the path is recorded; the second member stays empty because the content went to
            // the stager.
            assets.push_back({GC_TRY(scan_asset(in, stager)), {}});
            if (GC_TRY(in.skip_space()) == ']') break;
            GC_TRY_VOID(in.expect(','));
          }
        }
        GC_TRY_VOID(in.expect(']'));
      } else {
        // A size of 1 means just the opening brace, so the first kept member gets no comma, even
        // when "assets" came before it.
        if (rest.size() > 1) rest += ',';
        rest += key_text;
        rest += ':';
        GC_TRY_VOID(in.raw_value(rest));
      }
      if (GC_TRY(in.skip_space()) == '}') break;
      GC_TRY_VOID(in.expect(','));
    }
  }
  GC_TRY_VOID(in.expect('}'));
  // Only white space may follow the closing brace.
  if (GC_TRY(in.skip_space()) >= 0) return fail(std::string(kNotAPack));
  rest += '}';
  auto pack = pack_from_text(rest);
  if (!pack) return fail(std::string(kNotAPack));
  pack->assets = std::move(assets);
  if (pack->format != "gcpack") return fail("not a glowcast pack (.gcpack)");
  // Older versions pass; only a number above kPackVersion is turned away.
  if (pack->pack_version > kPackVersion) {
    return fail("this pack needs a newer glowcast (pack v" + std::to_string(pack->pack_version) + " > v" +
                std::to_string(kPackVersion) + ")");
  }
  return stager.finish(std::move(*pack));
}

}  // namespace gc::model
