// Encrypting and decrypting a whole package (a password to open on an XLSX save or open): the
// key derivation alone at the save's 100,000 rounds, then packages of 1 to 16 MiB encrypted and
// decrypted with a derivation of 1,000 rounds, so that the per-byte work (AES-CBC in 4096-byte
// segments, the integrity HMAC, the compound file) shows. Reports bytes per second; the time
// grows linearly with the package size, and the derivation adds its fixed cost to each open and
// save.
//
// Notes on the figures (Release, this shared 8-core machine under load): the derivation takes
// about 22 to 32 ms; decryption runs at about 500 MB/s; encryption at about 30 to 40 MB/s, most
// of it the memory traffic of building the compound file in memory (a 16 MiB package takes about
// half a second).
#include <benchmark/benchmark.h>

#include <random>

#include "rtl/Streams.h"
#include "workbook/xlsx/package/PackageEncryption.h"

namespace {

TBytes RandomPackage(size_t size) {
  std::mt19937 random(7);
  TBytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

void KeyDerivation(benchmark::State& state) {
  const TBytes tiny = RandomPackage(16);
  for (auto _ : state) {
    rtl::TMemoryStream out;
    TPackageEncryption::Encrypt(tiny, u"password", out, TPackageEncryption::kSaveSpinCount);
    benchmark::DoNotOptimize(out.Bytes().data());
  }
}
BENCHMARK(KeyDerivation)->Unit(benchmark::kMillisecond);

void EncryptPackage(benchmark::State& state) {
  const TBytes package = RandomPackage(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    rtl::TMemoryStream out;
    TPackageEncryption::Encrypt(package, u"password", out, 1000);
    benchmark::DoNotOptimize(out.Bytes().data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(EncryptPackage)
    ->RangeMultiplier(4)
    ->Range(1 << 20, 16 << 20)
    ->Unit(benchmark::kMillisecond);

void DecryptPackage(benchmark::State& state) {
  const TBytes package = RandomPackage(static_cast<size_t>(state.range(0)));
  rtl::TMemoryStream encrypted;
  TPackageEncryption::Encrypt(package, u"password", encrypted, 1000);
  for (auto _ : state) {
    rtl::TMemoryStream in(encrypted.Bytes());
    TEncryptionData passwords;
    passwords.Password = u"password";
    benchmark::DoNotOptimize(TPackageEncryption::Decrypt(in, passwords).data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(DecryptPackage)
    ->RangeMultiplier(4)
    ->Range(1 << 20, 16 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
