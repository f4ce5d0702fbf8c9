// The worker pool against the plain block-at-a-time definition of the
// modes, driven as a file's body is: a few work buffers reused in turn,
// each refilled only once its ticket is awaited.
#include "cipher/cipher_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "cipher/block_hash.h"
#include "platform/byte_order.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Result {
  Bytes data;
  uint32_t checksum, chainRight, chainLeft;
  bool operator==(const Result&) const = default;
};

// One block at a time, as the file format defines the modes; the bytes
// after the last whole block stay as they are.
Result Reference(BufferMode mode, const CipherKey& key, Bytes data, uint32_t right, uint32_t left) {
  uint32_t sum = 0;
  for (std::size_t k = 0; k + 8 <= data.size(); k += 8) {
    const uint32_t inL = Load32(&data[k]), inR = Load32(&data[k + 4]);
    uint32_t l = inL, r = inR;
    const bool decrypt = mode == BufferMode::EcbDecrypt || mode == BufferMode::CbcDecrypt;
    const bool chained = mode == BufferMode::CbcEncrypt || mode == BufferMode::CbcDecrypt;
    if (!decrypt) {
      sum ^= l ^ r;
      if (chained) l ^= left, r ^= right;
      EncryptBlock(key, l, r);
      if (chained) left = l, right = r;
    } else {
      DecryptBlock(key, l, r);
      if (chained) l ^= left, r ^= right, left = inL, right = inR;
      sum ^= l ^ r;
    }
    Store32(&data[k], l);
    Store32(&data[k + 4], r);
  }
  return {data, sum, right, left};
}

// The body through the pool in pieces of piece bytes (the last one
// shorter), in count work buffers used in turn.
Result ThroughPool(CipherWorkers& pool, BufferMode mode, const CipherKey& key, const Bytes& body,
                   uint32_t piece, int count, uint32_t right, uint32_t left) {
  std::vector<Bytes> buffers(count, Bytes(piece));
  std::vector<uint64_t> tickets(count);
  std::vector<std::size_t> offsets(count);
  std::vector<bool> busy(count, false);
  Bytes out(body.size());
  auto drain = [&](int i) {
    pool.Await(tickets[i]);
    const std::size_t n = std::min<std::size_t>(piece, body.size() - offsets[i]);
    std::copy_n(buffers[i].begin(), n, out.begin() + offsets[i]);
    busy[i] = false;
  };
  pool.Begin(mode, key, right, left);
  int next = 0;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    if (busy[next]) drain(next);
    const std::size_t n = std::min<std::size_t>(piece, body.size() - at);
    std::copy_n(body.begin() + at, n, buffers[next].begin());
    offsets[next] = at;
    tickets[next] = pool.Submit(buffers[next].data(), static_cast<uint32_t>(n));
    busy[next] = true;
    next = (next + 1) % count;
  }
  const PassEnd end = pool.Finish();
  Result result{{}, end.Checksum, end.ChainRight, end.ChainLeft};
  for (int i = 0; i < count; ++i)
    if (busy[i]) drain(i);
  result.data = out;
  return result;
}

const BufferMode Modes[] = {BufferMode::EcbEncrypt, BufferMode::EcbDecrypt, BufferMode::CbcEncrypt,
                            BufferMode::CbcDecrypt};

// Random bodies of many lengths (empty, less than a block, a partial last
// block, whole cycles of buffers and a piece more) in buffers of several
// sizes and counts, on no worker, one, two and more workers than buffers,
// every mode: bytes, checksum and chaining value as the definition gives.
TEST(CipherWorkersTest, MatchesTheReferenceOnRandomBodies) {
  const KeyHandle key = KeySetup(reinterpret_cast<const uint8_t*>("Passwort"));
  ASSERT_NE(key, nullptr);
  std::mt19937 random(12);
  for (int threads : {0, 1, 2, 5}) {
    CipherWorkers pool(threads);
    for (int trial = 0; trial < 60; ++trial) {
      const uint32_t piece = 8 * (1 + random() % 600);
      const int count = 1 + static_cast<int>(random() % 4);
      std::size_t length = random() % (piece * (count + 2) + 20);
      if (trial % 6 == 0) length = std::size_t{piece} * count * (1 + trial % 3);
      if (trial == 1) length = 0;
      Bytes body(length);
      for (uint8_t& b : body) b = static_cast<uint8_t>(random());
      const uint32_t right = static_cast<uint32_t>(random()),
                     left = static_cast<uint32_t>(random());
      for (BufferMode mode : Modes) {
        SCOPED_TRACE(testing::Message()
                     << "threads " << threads << ", piece " << piece << ", buffers " << count
                     << ", length " << length << ", mode " << static_cast<int>(mode));
        ASSERT_EQ(ThroughPool(pool, mode, *key, body, piece, count, right, left),
                  Reference(mode, *key, body, right, left));
      }
    }
  }
}

// Work buffers of the program's size on as many workers as there are
// buffers and more: the pool spreads a cycle over them and still gives
// the one-thread result, and a pass after another starts afresh.
TEST(CipherWorkersTest, WholeWorkBuffersOnManyWorkersAndPassAfterPass) {
  const KeyHandle key = KeySetup(reinterpret_cast<const uint8_t*>("Geheim12"));
  std::mt19937 random(13);
  Bytes body(65024 * 7 + 4000);
  for (uint8_t& b : body) b = static_cast<uint8_t>(random());
  for (int threads : {3, 12}) {
    CipherWorkers pool(threads);
    for (BufferMode mode : Modes) {
      for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(ThroughPool(pool, mode, *key, body, 65024, 3, 5, 6),
                  Reference(mode, *key, body, 5, 6))
            << "threads " << threads << ", mode " << static_cast<int>(mode);
      }
    }
  }
}

// The hashes are of the bytes as handed over (the ciphertext, when
// decrypting), taken on whichever thread ciphers each buffer, on the
// workers or on the caller's thread.
TEST(CipherWorkersTest, HashesAreOfTheBytesHandedOver) {
  const KeyHandle key = KeySetup(reinterpret_cast<const uint8_t*>("Passwort"));
  const HashKey hashKey{0x1234567, 0x89ABCDEF};
  std::mt19937 random(14);
  Bytes body(65024 * 3 + 808);
  for (uint8_t& b : body) b = static_cast<uint8_t>(random());
  for (int threads : {0, 3}) {
    CipherWorkers pool(threads);
    for (bool onCaller : {false, true}) {
      for (BufferMode mode : Modes) {
        SCOPED_TRACE(testing::Message() << "threads " << threads << ", on caller " << onCaller
                                        << ", mode " << static_cast<int>(mode));
        std::vector<Bytes> pieces;
        for (std::size_t at = 0; at < body.size(); at += 65024)
          pieces.emplace_back(body.begin() + at,
                              body.begin() + std::min<std::size_t>(at + 65024, body.size()));
        pool.Begin(mode, *key, 1, 2, {&hashKey, true, true}, onCaller);
        for (Bytes& piece : pieces) {
          const uint64_t expected = BufferHash(hashKey, piece.data(), piece.size());
          const uint64_t ticket = pool.Submit(piece.data(), static_cast<uint32_t>(piece.size()));
          pool.Await(ticket);
          EXPECT_EQ(pool.HashOf(ticket), expected);
        }
        EXPECT_EQ(pool.Finish().BlockMixes, XorOfBlockMixes(hashKey, body.data(), body.size()));
      }
    }
  }
}

// Fills each piece from the body, with the block before it (the chaining
// block for the first), and fails piece FailAt.
struct BodyFiller : BufferFiller {
  const Bytes& Body;
  uint32_t Right, Left;
  uint64_t FailAt = UINT64_MAX;
  BodyFiller(const Bytes& body, uint32_t right, uint32_t left)
      : Body(body), Right(right), Left(left) {}
  FsError Fill(uint64_t piece, uint8_t* buffer, uint32_t length) override {
    if (piece == FailAt) return FsError::Io;
    const std::size_t at = piece * 65024;
    if (piece == 0) {
      Store32(buffer - 8, Left);
      Store32(buffer - 4, Right);
    } else {
      std::copy_n(Body.begin() + at - 8, 8, buffer - 8);
    }
    std::copy_n(Body.begin() + at, length, buffer);
    return FsError::None;
  }
};

// Buffers filled on the threads that cipher them give the bytes of the
// reference, chained from the block before each; a hash covers that block
// too; a failed fill leaves its buffer as it was, and says so.
TEST(CipherWorkersTest, FilledBuffersChainFromTheBlockBeforeThem) {
  const KeyHandle key = KeySetup(reinterpret_cast<const uint8_t*>("Passwort"));
  const HashKey hashKey{0x1234567, 0x89ABCDEF};
  std::mt19937 random(15);
  Bytes body(65024 * 5 + 800);
  for (uint8_t& b : body) b = static_cast<uint8_t>(random());
  for (int threads : {0, 4}) {
    CipherWorkers pool(threads);
    for (BufferMode mode : {BufferMode::EcbDecrypt, BufferMode::CbcDecrypt}) {
      SCOPED_TRACE(testing::Message()
                   << "threads " << threads << ", mode " << static_cast<int>(mode));
      BodyFiller filler(body, 5, 6);
      filler.FailAt = 4;
      const std::size_t pieces = (body.size() + 65023) / 65024;
      std::vector<Bytes> buffers(pieces, Bytes(8 + 65024, 0xEE));
      std::vector<uint64_t> tickets;
      pool.Begin(mode, *key, 0, 0, {&hashKey, false, true});
      for (std::size_t k = 0; k < pieces; ++k) {
        const auto length =
            static_cast<uint32_t>(std::min<std::size_t>(65024, body.size() - k * 65024));
        tickets.push_back(pool.Submit(buffers[k].data() + 8, length, filler, k));
      }
      (void)pool.Finish();
      Bytes chained(8);
      Store32(chained.data(), 6);
      Store32(chained.data() + 4, 5);
      chained.insert(chained.end(), body.begin(), body.end());
      const Result reference = Reference(mode, *key, body, 5, 6);
      for (std::size_t k = 0; k < pieces; ++k) {
        const std::size_t at = k * 65024, length = std::min<std::size_t>(65024, body.size() - at);
        if (k == 4) {
          EXPECT_EQ(pool.FillErrorOf(tickets[k]), FsError::Io);
          EXPECT_TRUE(std::all_of(buffers[k].begin(), buffers[k].end(),
                                  [](uint8_t b) { return b == 0xEE; }));
          continue;
        }
        EXPECT_EQ(pool.FillErrorOf(tickets[k]), FsError::None);
        EXPECT_EQ(pool.HashOf(tickets[k]), BufferHash(hashKey, &chained[at], length + 8));
        EXPECT_TRUE(std::equal(buffers[k].begin() + 8, buffers[k].begin() + 8 + length,
                               reference.data.begin() + at))
            << "piece " << k;
      }
    }
  }
}

// Pieces taken from a counter by every lane of a Spread, each lane in a
// buffer of its own; keeps each piece's plaintext and hash in its place.
struct CountedPass : LaneWork {
  CipherWorkers& Pool;
  BodyFiller& Filler;
  const Bytes& Body;
  int Lanes;
  std::vector<Bytes> Buffers;
  Bytes Out;
  std::vector<uint64_t> Hashes;
  std::atomic<uint64_t> Next{0};
  std::atomic<int> Running{0}, MostAtOnce{0}, Begun{0};
  std::atomic<uint32_t> LanesSeen{0};
  CountedPass(CipherWorkers& pool, BodyFiller& filler, const Bytes& body, int lanes)
      : Pool(pool),
        Filler(filler),
        Body(body),
        Lanes(lanes),
        Buffers(lanes, Bytes(8 + 65024)),
        Out(body.size()),
        Hashes((body.size() + 65023) / 65024) {}
  void RunLane(int lane) override {
    ++Begun;
    const int running = ++Running;
    for (int most = MostAtOnce;
         running > most && !MostAtOnce.compare_exchange_weak(most, running);) {
    }
    EXPECT_TRUE(lane >= 0 && lane < Lanes) << lane;
    EXPECT_EQ(LanesSeen.fetch_or(1u << lane) & (1u << lane), 0u) << "lane " << lane << " twice";
    for (uint64_t k; (k = Next++) < Hashes.size();) {
      const std::size_t at = k * 65024, length = std::min<std::size_t>(65024, Body.size() - at);
      uint8_t* buffer = Buffers[lane].data() + 8;
      EXPECT_EQ(Pool.RunFilled(buffer, static_cast<uint32_t>(length), Filler, k, Hashes[k]),
                FsError::None);
      std::copy_n(buffer, length, Out.begin() + at);
    }
    --Running;
  }
};

// A pass spread over lanes, the caller's among them, each taking pieces as
// it comes: the bytes, checksum and block mixes of the reference in any
// order; each lane once, never more at once than asked for; no lane still
// running (nor begun later) once Spread returns; and the pool then serves
// a pass in order as before.
TEST(CipherWorkersTest, SpreadLanesShareAPassInAnyOrder) {
  const KeyHandle key = KeySetup(reinterpret_cast<const uint8_t*>("Passwort"));
  const HashKey hashKey{0x1234567, 0x89ABCDEF};
  std::mt19937 random(16);
  Bytes body(65024 * 9 + 808);
  for (uint8_t& b : body) b = static_cast<uint8_t>(random());
  for (int threads : {0, 1, 4, 12}) {
    CipherWorkers pool(threads);
    for (int lanes : {1, 3, 14}) {
      for (BufferMode mode : {BufferMode::EcbDecrypt, BufferMode::CbcDecrypt}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads << ", lanes " << lanes << ", mode "
                                        << static_cast<int>(mode));
        BodyFiller filler(body, 5, 6);
        CountedPass pass(pool, filler, body, lanes);
        pool.Begin(mode, *key, 0, 0, {&hashKey, true, true});
        pool.Spread(pass, lanes);
        EXPECT_EQ(pass.Running, 0);
        EXPECT_LE(pass.MostAtOnce, std::min(lanes, threads + 1));
        const PassEnd end = pool.Finish();
        const Result reference = Reference(mode, *key, body, 5, 6);
        EXPECT_TRUE(pass.Out == reference.data);
        EXPECT_EQ(end.Checksum, reference.checksum);
        EXPECT_EQ(end.BlockMixes, XorOfBlockMixes(hashKey, body.data(), body.size()));
        Bytes chained(8);
        Store32(chained.data(), 6);
        Store32(chained.data() + 4, 5);
        chained.insert(chained.end(), body.begin(), body.end());
        for (std::size_t k = 0; k < pass.Hashes.size(); ++k) {
          const std::size_t at = k * 65024, length = std::min<std::size_t>(65024, body.size() - at);
          EXPECT_EQ(pass.Hashes[k], BufferHash(hashKey, &chained[at], length + 8)) << k;
        }
        const int begun = pass.Begun;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(pass.Begun, begun) << "a lane began after Spread returned";
      }
      EXPECT_EQ(ThroughPool(pool, BufferMode::CbcDecrypt, *key, body, 65024, 3, 5, 6),
                Reference(BufferMode::CbcDecrypt, *key, body, 5, 6));
    }
  }
}

// Handing over more buffers than the pool holds would overwrite a slot in
// use: the process ends instead, in every build.
// Several files' bodies encrypted a piece of each at a time, the lanes of
// each round handed over beside the buffers of a CBC encryption pass whose
// chain is busy on a worker: every file, and the pass, as the definition
// gives them.
TEST(CipherWorkersTest, ChainsOfSeveralFilesBesideAPass) {
  const KeyHandle key = KeySetup(reinterpret_cast<const uint8_t*>("Passwort"));
  ASSERT_NE(key, nullptr);
  std::mt19937 random(14);
  constexpr uint32_t Piece = 4096;
  for (int threads : {0, 1, 3}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    CipherWorkers pool(threads);
    std::vector<Bytes> files, plain;
    std::vector<ChainLane> chains;  // each file's chaining block so far
    for (int f = 0; f < 2 * FastestChainLanes() + 3; ++f) {
      files.emplace_back(random() % (5 * Piece));
      for (uint8_t& b : files.back()) b = static_cast<uint8_t>(random());
      chains.push_back({nullptr, 0, static_cast<uint32_t>(random()), static_cast<uint32_t>(f), 0});
    }
    plain = files;
    std::vector<uint32_t> sums(files.size(), 0);
    Bytes body(10 * Piece), passOut;
    for (uint8_t& b : body) b = static_cast<uint8_t>(random());
    std::vector<Bytes> buffers(10, Bytes(Piece));
    std::vector<uint64_t> passTickets;
    pool.Begin(BufferMode::CbcEncrypt, *key, 3, 4);
    const std::vector<ChainLane> start = chains;
    for (uint32_t at = 0, piece = 0; at < 5 * Piece; at += Piece, ++piece) {
      std::vector<ChainLane> lanes;
      for (std::size_t f = 0; f < files.size(); ++f) {
        if (at >= files[f].size()) continue;
        const auto n = static_cast<uint32_t>(std::min<std::size_t>(Piece, files[f].size() - at));
        lanes.push_back({&files[f][at], n, chains[f].ChainRight, chains[f].ChainLeft, 0});
      }
      // The lanes between two buffers of the pass: the chain of the first
      // may still run when a worker takes them.
      auto submitPiece = [&] {
        Bytes& buffer = buffers[passTickets.size() % buffers.size()];
        std::copy_n(body.begin() + Piece * passTickets.size(), Piece, buffer.begin());
        passTickets.push_back(pool.Submit(buffer.data(), Piece));
      };
      submitPiece();
      const uint64_t lanesTicket = pool.SubmitChains(*key, lanes);
      submitPiece();
      pool.Await(lanesTicket);
      for (std::size_t f = 0, j = 0; f < files.size(); ++f) {
        if (at >= files[f].size()) continue;
        chains[f].ChainRight = lanes[j].ChainRight, chains[f].ChainLeft = lanes[j].ChainLeft;
        sums[f] ^= lanes[j++].Checksum;
      }
      for (int k = 0; k < 2; ++k) {
        pool.Await(passTickets[2 * piece + k]);
        const Bytes& buffer = buffers[(2 * piece + k) % buffers.size()];
        passOut.insert(passOut.end(), buffer.begin(), buffer.end());
      }
    }
    const PassEnd end = pool.Finish();
    EXPECT_EQ((Result{passOut, end.Checksum, end.ChainRight, end.ChainLeft}),
              Reference(BufferMode::CbcEncrypt, *key, body, 3, 4));
    for (std::size_t f = 0; f < files.size(); ++f)
      EXPECT_EQ((Result{files[f], sums[f], chains[f].ChainRight, chains[f].ChainLeft}),
                Reference(BufferMode::CbcEncrypt, *key, plain[f], start[f].ChainRight,
                          start[f].ChainLeft))
          << "file " << f;
  }
}

// Threads whose pools bring their CBC encryption buffers to one group:
// each chain as on its own, whatever pieces met, in bodies of many
// lengths and pass after pass. A pass in another mode or under another
// key stays out, and a member held up elsewhere does not stop the others.
TEST(CipherWorkersTest, ChainsOfSeveralThreadsMeetInAGroup) {
  const KeyHandle key = KeySetup(reinterpret_cast<const uint8_t*>("Passwort"));
  const KeyHandle other = KeySetup(reinterpret_cast<const uint8_t*>("Kennwort"));
  ASSERT_NE(key, nullptr);
  ASSERT_NE(other, nullptr);
  ChainGroup group(*key);
  constexpr int Threads = 7;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  std::vector<int> failures(Threads + 1, 0);
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(40 + t);
      CipherWorkers pool(0, &group);
      for (int pass = 0; pass < 6; ++pass) {
        const BufferMode mode = t == 5 ? BufferMode::EcbEncrypt : BufferMode::CbcEncrypt;
        const CipherKey& under = t == 6 ? *other : *key;
        Bytes body(random() % (9 * 4096) + (pass == 0 ? 5 * 4096 : 0));
        for (uint8_t& b : body) b = static_cast<uint8_t>(random());
        const auto right = static_cast<uint32_t>(random()), left = static_cast<uint32_t>(t);
        if (ThroughPool(pool, mode, under, body, 4096, 2, right, left) !=
            Reference(mode, under, body, right, left))
          ++failures[t];
      }
      ++finished;
    });
  }
  // A member that brings nothing until the others are done.
  threads.emplace_back([&] {
    CipherWorkers pool(0, &group);
    pool.Begin(BufferMode::CbcEncrypt, *key, 1, 2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finished < Threads && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (finished < Threads) ++failures[Threads];
    (void)pool.Finish();
  });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t <= Threads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(CipherWorkersDeathTest, OverrunEndsTheProcess) {
  const KeyHandle key = KeySetup(reinterpret_cast<const uint8_t*>("Passwort"));
  EXPECT_DEATH(
      {
        CipherWorkers pool(0);
        uint8_t block[8] = {};
        pool.Begin(BufferMode::EcbEncrypt, *key, 0, 0);
        for (int i = 0; i <= CipherWorkers::MaxPending; ++i) (void)pool.Submit(block, 8);
      },
      "overrun");
}

}  // namespace
