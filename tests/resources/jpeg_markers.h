// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

// A small reader of JPEG marker segments, written from the file format's
// rules and independent of any decoder, so the tests can check the logo file
// and cut it in chosen places.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct JpegSegment {
  std::uint8_t marker = 0;  // the byte after 0xFF
  std::size_t offset = 0;   // of the 0xFF
  std::size_t length = 0;   // the segment's length field; 0 if it has none
};

struct JpegFrame {
  std::uint8_t marker = 0;
  int precision = 0;
  int height = 0;
  int width = 0;
  int components = 0;
};

// Walks the segments from SOI to EOI; nullopt when the bytes break the rules.
inline std::optional<std::vector<JpegSegment>> ReadSegments(std::span<const unsigned char> bytes) {
  auto at = [&](std::size_t i) -> int { return i < bytes.size() ? bytes[i] : -1; };
  if (at(0) != 0xFF || at(1) != 0xD8) {
    return std::nullopt;
  }
  std::vector<JpegSegment> segments{{0xD8, 0, 0}};
  std::size_t i = 2;
  while (i < bytes.size()) {
    if (at(i) != 0xFF) {
      return std::nullopt;
    }
    while (at(i) == 0xFF) {
      ++i;  // fill bytes
    }
    const int marker = at(i);
    if (marker < 0) {
      return std::nullopt;
    }
    const std::size_t start = i - 1;
    ++i;
    if (marker == 0xD9) {
      segments.push_back({0xD9, start, 0});
      return segments;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      segments.push_back({static_cast<std::uint8_t>(marker), start, 0});
      continue;
    }
    if (at(i) < 0 || at(i + 1) < 0) {
      return std::nullopt;
    }
    const std::size_t length = static_cast<std::size_t>(at(i) << 8 | at(i + 1));
    if (length < 2 || i + length > bytes.size()) {
      return std::nullopt;
    }
    segments.push_back({static_cast<std::uint8_t>(marker), start, length});
    i += length;
    if (marker == 0xDA) {
      // Entropy-coded data runs to the next marker that is neither a stuffed
      // zero nor a restart marker.
      while (i + 1 < bytes.size()) {
        if (at(i) == 0xFF && at(i + 1) != 0x00 && !(at(i + 1) >= 0xD0 && at(i + 1) <= 0xD7)) {
          break;
        }
        ++i;
      }
    }
  }
  return std::nullopt;  // no EOI
}

inline bool IsFrameMarker(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

inline std::vector<JpegFrame> ReadFrames(std::span<const unsigned char> bytes,
                                         const std::vector<JpegSegment>& segments) {
  std::vector<JpegFrame> frames;
  for (const JpegSegment& s : segments) {
    if (!IsFrameMarker(s.marker) || s.length < 8) {
      continue;
    }
    const std::size_t p = s.offset + 4;
    frames.push_back({s.marker, bytes[p], bytes[p + 1] << 8 | bytes[p + 2], bytes[p + 3] << 8 | bytes[p + 4],
                      bytes[p + 5]});
  }
  return frames;
}

inline std::optional<JpegSegment> FindSegment(const std::vector<JpegSegment>& segments, std::uint8_t marker) {
  for (const JpegSegment& s : segments) {
    if (s.marker == marker) {
      return s;
    }
  }
  return std::nullopt;
}
