// Page encryption figures in one run: a page read that misses the cache, unencrypted and with
// AES-128 (Rijndael_128), and their ratio; then per cipher identifier the MB/s enciphered and
// deciphered over a page's data area with the key derived once, and the cost of deriving it.
// Times are the thread's CPU time (the machine may be shared), best of several rounds, with
// the slowest round beside it to show the spread.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/common/BenchDatabase.h"
#include "engine/base/crypto/VexDecUtil.h"
#include "engine/base/crypto/VexPageCipher.h"

namespace {

constexpr int32_t kPageSize = 4096;
constexpr int32_t kDataArea = kPageSize - 40;  // the enciphered part of a page
constexpr int kRounds = 9;
const std::string kPassword = "correct horse battery staple";

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct TFigure {
  double Best = 1e300;
  double Worst = 0;
  void Add(double v) {
    Best = std::min(Best, v);
    Worst = std::max(Worst, v);
  }
};

// Seconds per call of work, timed over count calls.
double TimePerCall(int count, const std::function<void()>& work) {
  const double start = ThreadSeconds();
  for (int i = 0; i < count; ++i) work();
  return (ThreadSeconds() - start) / count;
}

// Reads pages in a cycle through a cache far smaller than the database, so every read misses
// and goes to the file (and through the cipher when the database is encrypted).
class TMissReader {
 public:
  explicit TMissReader(TBenchDb& db) : db_(db), pm_(db.Open(int64_t(100) * 65536)) {}
  void ReadOne() {
    TVexPage* p = pm_->GetPage(0, db_.Pages[i_], false, VexLayout::ptTableRecord);
    sink_ = uint8_t(sink_ + p->GetData()[0]);
    pm_->ReleasePage(p);
    i_ = (i_ + 1) % db_.Pages.size();
  }

 private:
  TBenchDb& db_;
  std::unique_ptr<TVexDiskPageManager> pm_;
  size_t i_ = 0;
  volatile uint8_t sink_ = 0;
};

void PageReadMisses() {
  constexpr int kPages = 2000, kReads = 20000;
  TBenchDb plainDb(kPages);
  TVexPassword aes{kPassword, 0};
  TBenchDb aesDb(kPages, aes);
  TMissReader plain(plainDb), encrypted(aesDb);
  for (int i = 0; i < kPages; ++i) {  // warm the file system cache and the code
    plain.ReadOne();
    encrypted.ReadOne();
  }
  TFigure plainTime, aesTime;
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {  // alternate, so both see the same load
    const double p = TimePerCall(kReads, [&] { plain.ReadOne(); });
    const double e = TimePerCall(kReads, [&] { encrypted.ReadOne(); });
    plainTime.Add(p);
    aesTime.Add(e);
    ratios.push_back(e / p);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("Page read that misses the cache (4096-byte pages, %d pages, cache of 100),\n",
              kPages);
  std::printf("CPU time per read, best of %d rounds of %d reads (slowest round):\n", kRounds,
              kReads);
  std::printf("  unencrypted            %7.3f us  (%7.3f)\n", plainTime.Best * 1e6,
              plainTime.Worst * 1e6);
  std::printf("  AES-128 encrypted      %7.3f us  (%7.3f)\n", aesTime.Best * 1e6,
              aesTime.Worst * 1e6);
  std::printf("  ratio encrypted/plain  %7.3f     of the best times\n",
              aesTime.Best / plainTime.Best);
  std::printf("  ratio per round        %7.3f     median (lowest %.3f, highest %.3f)\n\n",
              ratios[ratios.size() / 2], ratios.front(), ratios.back());
}

void CipherThroughput() {
  std::printf("Page data area (%d bytes), key derived once: MB/s enciphered and deciphered,\n",
              kDataArea);
  std::printf("best of %d rounds (slowest round); key derivation per call of EncryptBuffer:\n",
              kRounds);
  std::printf("  %-13s %18s %18s %14s\n", "identifier", "encipher MB/s", "decipher MB/s",
              "key set-up us");
  std::vector<uint8_t> page(kDataArea);
  for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 7 + 3);
  for (uint8_t id = 0; id < 8; ++id) {
    const TVexCipherIdentifier& ident = *FindCipherIdentifier(id);
    TVexPageCipher cipher(id, kPassword);
    // About 40 ms of work per round whatever the cipher's speed.
    const double once = TimePerCall(20, [&] { cipher.Encrypt(page.data(), kDataArea); });
    const int calls = std::max(20, int(0.04 / std::max(once, 1e-9)));
    TFigure enc, dec, key;
    for (int round = 0; round < kRounds; ++round) {
      enc.Add(TimePerCall(calls, [&] { cipher.Encrypt(page.data(), kDataArea); }));
      dec.Add(TimePerCall(calls, [&] { cipher.Decrypt(page.data(), kDataArea); }));
      key.Add(TimePerCall(std::max(10, calls / 4), [&] {
        volatile bool keyed = CreatePageCipher(ident, kPassword) != nullptr;
        (void)keyed;
      }));
    }
    auto mbs = [](double seconds) { return kDataArea / seconds / 1e6; };
    std::printf("  %-13s %9.1f (%6.1f) %9.1f (%6.1f) %7.2f (%5.2f)\n", ident.Name, mbs(enc.Best),
                mbs(enc.Worst), mbs(dec.Best), mbs(dec.Worst), key.Best * 1e6, key.Worst * 1e6);
  }
}

}  // namespace

int main() {
  PageReadMisses();
  CipherThroughput();
  return 0;
}
