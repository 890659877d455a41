// Build-time tool: compresses files with Brotli and writes a C++ source holding them as a table looked up by path.
//
//   embed_assets <output.cpp> <function> <root dir> <relative path>...
//
// <function> is the qualified name of the generated accessor, e.g. gc::ui::embedded_page_files. It returns
// std::span<const gc::platform::shell::AssetEntry>, each entry keyed by "/" + the relative path.
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool compress(const std::string& in, std::string& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

// Octal escapes never run into the following character, unlike hex escapes.
void write_literal(std::ostream& os, const std::string& bytes) {
  constexpr std::size_t kPerLine = 40;
  if (bytes.empty()) os << "\"\"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % kPerLine == 0) os << (i ? "\"\n    \"" : "\n    \"");
    auto c = static_cast<unsigned char>(bytes[i]);
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\%03o", c);
    os << buf;
  }
  if (!bytes.empty()) os << '"';
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: embed_assets <output.cpp> <function> <root dir> <relative path>...\n");
    return 2;
  }
  const std::string output = argv[1];
  const std::string function = argv[2];
  const std::string root = argv[3];

  auto sep = function.rfind("::");
  const std::string ns = sep == std::string::npos ? "" : function.substr(0, sep);
  const std::string name = sep == std::string::npos ? function : function.substr(sep + 2);

  std::ostringstream src;
  src << "// Generated at build time by embed_assets. Do not edit.\n"
         "#include <span>\n#include <string_view>\n\n#include \"platform/shell/page_assets.hpp\"\n\n";
  std::vector<std::string> entries;
  for (int i = 4; i < argc; ++i) {
    const std::string rel = argv[i];
    std::string raw, packed;
    if (!read_file(root + "/" + rel, raw)) {
      std::fprintf(stderr, "embed_assets: cannot read %s/%s\n", root.c_str(), rel.c_str());
      return 1;
    }
    if (!compress(raw, packed)) {
      std::fprintf(stderr, "embed_assets: cannot compress %s\n", rel.c_str());
      return 1;
    }
    src << "static constexpr std::string_view kAsset" << i << "{";
    write_literal(src, packed);
    src << ", " << packed.size() << "};\n";
    entries.push_back("  {" + c_string("/" + rel) + ", kAsset" + std::to_string(i) + ", " +
                      std::to_string(raw.size()) + "},\n");
  }
  src << "\nstatic constexpr gc::platform::shell::AssetEntry kEntries[] = {\n";
  for (const auto& e : entries) src << e;
  if (entries.empty()) src << "  {\"\", {}, 0},\n";
  src << "};\n\n";
  if (!ns.empty()) src << "namespace " << ns << " {\n\n";
  src << "std::span<const gc::platform::shell::AssetEntry> " << name << "() {\n  return std::span(kEntries, "
      << entries.size() << ");\n}\n";
  if (!ns.empty()) src << "\n}  // namespace " << ns << "\n";

  // Write only when changed, so an unchanged page does not rebuild its dependents.
  std::string old;
  if (read_file(output, old) && old == src.str()) return 0;
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << src.str();
  if (!out) {
    std::fprintf(stderr, "embed_assets: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
