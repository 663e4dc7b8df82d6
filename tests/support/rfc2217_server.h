// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// A serial port server of the test's own on 127.0.0.1, speaking just enough
// Telnet and RFC 2217 to be one, for what a real server will not do on
// demand: hold its answers back, answer a setting with another value, send
// data without end, go away in the middle of an opening. It serves one
// client at a time, on a thread of its own, and agrees to binary transfer
// and the com port option; DTR and RTS it takes without an answer, as a
// server whose device has no modem lines does.
class Rfc2217Server {
 public:
  struct Behaviour {
    // The answers to the com port option's requests wait until Release()
    // (the options of the opening are agreed at once).
    bool holdAnswers = false;
    // Answers a speed asked for (not a request of the speed in force) with
    // this one; 0: with the speed asked for.
    std::uint32_t speedAnswer = 0;
  };

  explicit Rfc2217Server(Behaviour behaviour);
  ~Rfc2217Server();
  Rfc2217Server(const Rfc2217Server&) = delete;
  Rfc2217Server& operator=(const Rfc2217Server&) = delete;

  QString Target() const;  // rfc2217://127.0.0.1:PORT

  // The answers held back go out now, and later ones at once.
  void Release();
  // Ends the client's connection at once (the server's machine gone), and
  // takes no client any more.
  void Drop();
  // Sends data bytes ('f') without end, as fast as the client takes them,
  // from now on (or from the next connection on).
  void Flood();

  // Requests of the com port option received so far.
  int Requests() const { return m_requests.load(); }
  // Data bytes received from the client.
  std::string DataReceived() const;
  // Data bytes sent by the flood.
  std::uint64_t Flooded() const { return m_flooded.load(); }

 private:
  void Serve();
  void Take(const char* bytes, std::size_t size, std::string& agreed, std::string& answers);

  Behaviour m_behaviour;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  int m_wake[2] = {-1, -1};  // tells the thread to look again
  std::atomic<bool> m_released{false};
  std::atomic<bool> m_dropped{false};
  std::atomic<bool> m_flooding{false};
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  std::atomic<std::uint64_t> m_flooded{0};
  mutable std::mutex m_lock;
  std::string m_data;  // guarded by m_lock
  // The parser's state (the thread's alone).
  int m_state = 0;
  unsigned char m_verb = 0;
  std::string m_sb;
  std::thread m_thread;
};
