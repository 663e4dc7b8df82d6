// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "tests/rig/far_end.h"

#include "tests/rig/host_link.h"

// Turns each far-end call into one text request over the process's shared HostLink, verb first,
// then m_name, then any arguments: Stream(100, 50, 7) on "uart" sends "stream uart 100 50 7".
// Mark, Unplug and Replug send their verb without a name.
std::string HostEnd::Ask(const std::string& verb, const std::string& rest) {
  return HostLink::Get().Ask(verb + " " + m_name + (rest.empty() ? "" : " " + rest));
}

std::map<std::string, std::string> HostEnd::Line() { return HostLink::Get().Line(m_name); }

void HostEnd::Mark() { HostLink::Get().Ask("mark"); }

void HostEnd::Send(const QByteArray& bytes) { HostLink::Get().Send(m_name, bytes); }

QByteArray HostEnd::Got() { return HostLink::Get().Got(m_name); }

void HostEnd::Stream(int count, int rate, int seed) {
  Ask("stream", std::to_string(count) + " " + std::to_string(rate) + " " + std::to_string(seed));
}

// A refusal from the host, a failed line and HostLink's own 120 s timeout all come back as false.
bool HostEnd::StreamWait(int seconds) {
  try {
    Ask("stream-wait", std::to_string(seconds));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void HostEnd::StreamStop() { Ask("stream-stop"); }

void HostEnd::Hold() { Ask("hold"); }

void HostEnd::Release() { Ask("release"); }

// run_rig.py pulls and puts back its one USB adapter.
void HostEnd::Unplug() { HostLink::Get().Ask("unplug"); }

void HostEnd::Replug() { HostLink::Get().Ask("replug"); }

// A bare "ok" leaves stoll an empty string, which throws.
long long HostEnd::Delivered() { return std::stoll(Ask("delivered")); }
