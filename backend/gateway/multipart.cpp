/*
 * Splits a multipart/form-data body into named parts. The boundary comes from the Content-Type
 * value through attribute. The body is then walked from one delimiter to the next: each part's
 * header lines are read up to the blank line for the Content-Disposition name and filename and for
 * Content-Type, and its data is taken up to the CRLF before the next delimiter. Any malformed step
 * returns nullopt rather than the parts read so far.
 */
#include "multipart.h"

#include <algorithm>

namespace brindle::gateway {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Value of `key="..."` (or unquoted) inside a header value.
std::string attribute(const std::string& header, const std::string& key) {
  std::string l = lower(header);
  std::size_t pos = 0;
  // Matches in the lowercased copy, but only at the start or after a space or ';'. In
  // `filename="a"; name="b"` the name= inside filename is skipped. The value is cut from the
  // original header, which has the same length, so its case is kept.
  while ((pos = l.find(key + "=", pos)) != std::string::npos) {
    if (pos == 0 || l[pos - 1] == ' ' || l[pos - 1] == ';') break;
    pos += key.size();
  }
  if (pos == std::string::npos) return {};
  pos += key.size() + 1;
  if (pos < header.size() && header[pos] == '"') {
    auto end = header.find('"', pos + 1);
    return end == std::string::npos ? std::string() : header.substr(pos + 1, end - pos - 1);
  }
  auto end = header.find(';', pos);
  std::string v = header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  v.erase(v.find_last_not_of(" \t") + 1);
  return v;
}

}  // namespace

std::optional<std::vector<FormPart>> parse_multipart(const std::string& content_type, const std::string& body) {
  std::string boundary = attribute(content_type, "boundary");
  if (boundary.empty() || boundary.size() > 200) return std::nullopt;
  const std::string delim = "--" + boundary;
  std::vector<FormPart> parts;
  std::size_t pos = body.find(delim);
  if (pos == std::string::npos) return std::nullopt;
  while (true) {
    pos += delim.size();
    if (body.compare(pos, 2, "--") == 0) return parts;  // closing delimiter
    if (body.compare(pos, 2, "\r\n") != 0) return std::nullopt;
    pos += 2;
    auto head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string::npos) return std::nullopt;
    FormPart part;
    std::size_t line = pos;
    while (line < head_end) {
      auto eol = body.find("\r\n", line);
      if (eol == std::string::npos || eol > head_end) eol = head_end;
      std::string h = body.substr(line, eol - line);
      auto colon = h.find(':');
      if (colon != std::string::npos) {
        std::string name = lower(h.substr(0, colon));
        std::string value = h.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        if (name == "content-disposition") {
          part.name = attribute(value, "name");
          part.filename = attribute(value, "filename");
        } else if (name == "content-type") {
          part.content_type = value;
        }
      }
      line = eol + 2;
    }
    std::size_t data_start = head_end + 4;
    // Data ends at the CRLF before the next delimiter, and pos then moves onto that delimiter.
    // With boundary xyz, "hi\r\n--xyz--" gives data "hi", and the "--" after the delimiter ends
    // the loop.
    auto next = body.find("\r\n" + delim, data_start);
    if (next == std::string::npos) return std::nullopt;
    part.data = body.substr(data_start, next - data_start);
    parts.push_back(std::move(part));
    pos = next + 2;
  }
}

}  // namespace brindle::gateway
