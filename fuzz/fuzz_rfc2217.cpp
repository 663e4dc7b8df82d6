// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// Rfc2217Client::Receive on whatever a server may send. The data bytes must
// be those a plain model of Telnet's framing finds; the result must not
// depend on where the stream is cut; every reply must be a well-formed
// Telnet command of the few the client sends, never longer than the
// commands that caused it; and asking about the answers never fails.
#include "line/network/rfc2217_client.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

[[noreturn]] void Disagree(std::string_view input, const char* what) {
  std::fprintf(stderr, "Rfc2217Client: %s on %zu bytes:", what, input.size());
  for (unsigned char c : input) std::fprintf(stderr, " %02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

// The data bytes of a Telnet stream: 255 255 is one 255; IAC WILL/WONT/DO/
// DONT take one option byte; IAC SB runs to IAC SE, an IAC inside it other
// than doubled or SE cutting it short and beginning a command; any other
// IAC pair is a command without data. An unfinished sequence at the end
// gives nothing.
std::string ModelData(std::string_view s) {
  std::string data;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (b != IAC) {
      data += s[i++];
      continue;
    }
    if (i + 1 >= n) break;
    const auto c = static_cast<std::uint8_t>(s[i + 1]);
    if (c == IAC) {
      data += static_cast<char>(IAC);
      i += 2;
    } else if (c == WILL || c == WONT || c == DO || c == DONT) {
      i += 3;
    } else if (c == SB) {
      std::size_t j = i + 3;  // past the option byte
      bool cut = false;
      for (;;) {
        if (j >= n) return data;
        if (static_cast<std::uint8_t>(s[j]) != IAC) {
          ++j;
          continue;
        }
        if (j + 1 >= n) return data;
        const auto d = static_cast<std::uint8_t>(s[j + 1]);
        if (d == IAC) {
          j += 2;
        } else if (d == SE) {
          j += 2;
          break;
        } else {
          cut = true;
          break;
        }
      }
      i = j;  // after IAC SE, or at the IAC that cut it short
      (void)cut;
    } else {
      i += 2;
    }
  }
  return data;
}

// Checks that the replies are a sequence of IAC DO/DONT/WILL/WONT <option>
// and of the one subnegotiation the client makes (its signature), and
// returns how many there are.
std::size_t CheckReplies(std::string_view input, std::string_view reply) {
  static const std::string kSignature = std::string("\xff\xfa\x2c\x00", 4) + "Quillon" + "\xff\xf0";
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < reply.size()) {
    if (reply.substr(i, kSignature.size()) == kSignature) {
      i += kSignature.size();
    } else if (i + 3 <= reply.size() && static_cast<std::uint8_t>(reply[i]) == IAC) {
      const auto c = static_cast<std::uint8_t>(reply[i + 1]);
      if (c != WILL && c != WONT && c != DO && c != DONT) Disagree(input, "a reply is no negotiation");
      i += 3;
    } else {
      Disagree(input, "a reply is not a Telnet command");
    }
    ++count;
  }
  return count;
}

std::size_t Commands(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (static_cast<std::uint8_t>(s[i]) == IAC) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);

  Rfc2217Client whole;
  (void)whole.Start();
  std::string data;
  std::string reply;
  whole.Receive(input, data, reply);
  if (data != ModelData(input)) Disagree(input, "data bytes differ from the model's");
  const std::size_t replies = CheckReplies(input, reply);
  if (replies > Commands(input)) Disagree(input, "more replies than commands");

  // The same stream in pieces of 1 to 7 bytes, sizes taken from the stream.
  Rfc2217Client pieces;
  (void)pieces.Start();
  std::string piecesData;
  std::string piecesReply;
  for (std::size_t at = 0; at < size;) {
    const std::size_t length = 1 + static_cast<std::uint8_t>(input[at]) % 7;
    pieces.Receive(input.substr(at, length), piecesData, piecesReply);
    at += length;
  }
  if (piecesData != data || piecesReply != reply) Disagree(input, "the result depends on the cuts");
  if (pieces.Suspended() != whole.Suspended() || pieces.ComPort() != whole.ComPort() ||
      pieces.BinaryFromServer() != whole.BinaryFromServer())
    Disagree(input, "the states depend on the cuts");

  // Answers, whatever they say, are only compared.
  LineSettings settings;
  if (const auto request = whole.Ask(settings, nullptr)) {
    whole.Receive(input, data, reply);
    (void)whole.Answered();
    (void)whole.Agrees(settings, request->asked);
  }
  return 0;
}
