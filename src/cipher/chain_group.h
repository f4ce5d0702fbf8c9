// Threads that each carry one CBC encryption chain (the bodies of several
// files) meet here with each piece: the last member to bring one encrypts
// every piece waiting, interleaved (CbcEncryptLanes), while the others
// wait. On few processors one thread then does the work of several chains
// in little more than one chain's time. Each piece gets exactly the bytes,
// checksum and chaining value it would get alone, however the pieces meet.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "cipher/chain_lanes.h"
#include "cipher/cipher.h"

class ChainGroup {
 public:
  // The chains are under key, which outlives the group.
  explicit ChainGroup(const CipherKey& key) : key_(key) {}
  ChainGroup(const ChainGroup&) = delete;
  ChainGroup& operator=(const ChainGroup&) = delete;

  const CipherKey& Key() const { return key_; }
  // A thread that brings pieces from now on: the others wait for its next.
  void Join();
  // One that brings none until it joins again.
  void Leave();
  // Encrypts lane under Key() with the pieces the other members bring
  // meanwhile; waits for every member's piece, or a few milliseconds at
  // most (a member held up elsewhere only slows the others down).
  void Encrypt(ChainLane& lane);

 private:
  struct Waiting {
    ChainLane* lane;
    bool taken, done;
  };

  void RunWaiting(std::unique_lock<std::mutex>& lock);

  const CipherKey& key_;
  std::mutex mutex_;
  std::condition_variable met_;  // a piece came, a member left, or pieces are done
  int members_ = 0;
  std::vector<Waiting*> waiting_;  // brought and not yet taken
};
