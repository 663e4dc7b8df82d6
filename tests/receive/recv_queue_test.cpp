// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "receive/recv_queue.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// Checks that chunks leave the queue in the order they were added, first on one thread, then with
// a producer and a consumer running at once.
TEST(RecvQueue, GivesChunksBackOldestFirst) {
  TRecvQueue queue;
  EXPECT_EQ(queue.Count(), 0u);
  EXPECT_FALSE(queue.Take().has_value());
  queue.Add("one");
  queue.Add(QByteArray());
  queue.Add("three");
  EXPECT_EQ(queue.Count(), 3u);
  EXPECT_EQ(queue.Take(), QByteArray("one"));
  // An empty chunk still counts as an entry, distinct from the missing value an empty queue gives.
  EXPECT_EQ(queue.Take(), QByteArray());
  EXPECT_EQ(queue.Take(), QByteArray("three"));
  EXPECT_FALSE(queue.Take().has_value());
}

TEST(RecvQueue, OneProducerAndOneConsumerLoseAndReorderNothing) {
  TRecvQueue queue;
  constexpr int kChunks = 100000;
  std::thread producer([&] {
    for (int i = 0; i < kChunks; ++i) queue.Add(QByteArray::number(i));
  });
  int expected = 0;
  while (expected < kChunks) {
    // No value means the producer is behind, so the loop tries again.
    if (std::optional<QByteArray> chunk = queue.Take()) {
      ASSERT_EQ(chunk->toInt(), expected);
      ++expected;
    }
  }
  producer.join();
  EXPECT_EQ(queue.Count(), 0u);
}

}  // namespace
