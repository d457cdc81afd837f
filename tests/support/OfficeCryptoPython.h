#pragma once
// Python helpers for the cross-checks of encrypted packages: hashing with hashlib and AES with
// the openssl command, so that nothing of ours takes part in the key derivation or the cipher.

namespace testing_crypto {

/// Defines H(hash name, *parts), fit(bytes, n) (cut, or padded with 0x36 as derived keys and IVs
/// are), pad(bytes) (zeros to whole AES blocks) and aes(mode, key, iv or None, data,
/// decrypt=False). Scripts start with it.
constexpr const char* kPythonPrelude = R"PY(
import base64, hashlib, hmac, io, os, struct, subprocess, sys

def H(name, *parts):
    h = hashlib.new(name)
    for p in parts:
        h.update(p)
    return h.digest()

def fit(b, n):
    return (b + b'\x36' * n)[:n]

def pad(b):
    return b + b'\0' * (-len(b) % 16)

def aes(mode, key, iv, data, decrypt=False):
    args = ['openssl', 'enc', '-' + mode, '-nopad', '-K', key.hex()]
    if iv is not None:
        args += ['-iv', iv.hex()]
    if decrypt:
        args.append('-d')
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout
)PY";

}  // namespace testing_crypto
