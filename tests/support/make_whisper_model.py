#!/usr/bin/env python3
"""Writes a tiny ggml Whisper model that whisper-cli (whisper.cpp 1.9.1) loads and runs.

No real model is at hand for the tests, so this one is built from first principles and says the
same two sentences in every 30-second window, whatever the audio:

    [00:00.00 --> 00:01.00]  Hello world.
    [00:01.02 --> 00:02.00]  This is a test.

How: every weight is zero except a chain through the decoder that picks the next token from the
previous token alone. With all attention weights zero the audio never reaches the decoder, and
each position sees only its own token embedding x. For the chain's k-th token that embedding is
A·e_k (e_k the k-th unit vector of the S-wide state). Layer norm maps it to
sqrt(S-1)·e_k - (1 - e_k)/sqrt(S-1), the same for any A > 0, so hidden unit k of decoder block 0's
MLP, with weight G on input k and bias -G, fires with h = G·(sqrt(S-1) - 1) for token k and stays
below zero (GELU ≈ 0) for every other token. The MLP's second layer adds (e_{k+1} - e_k)·2A/h
back, turning x into 2A·e_{k+1} - A·e_k. The final layer norm and the tied output projection
(the token embeddings again) then give token k+1 a logit of about 3.5·A and every token outside
the chain a logit of 0, so token k+1 wins by a wide margin. The chain starts at <|transcribe|>,
the last token of every prompt, and walks through

    <|transcribe|> <|0.00|> " Hello" " world." <|1.00|> <|1.02|> " This" " is" " a" " test."
    <|2.00|> <|endoftext|>

which also satisfies the decoder's timestamp rules (a timestamp first, timestamps in pairs, text
only between them). Language detection reads the logits after <|startoftranscript|>; that token
and <|en|> share a state dimension of their own, so automatic detection answers English.

    --speech OUT   the model above
    --empty OUT    header and vocabulary only: whisper.cpp loads it as its "empty model for
                   testing", which writes empty transcripts (no speech)
    --grow-to N    lengthen an unused vocabulary token so the file is exactly N bytes and still
                   loads (bytes after the last tensor would be read as a tensor and refused)
    --print-sha256 print the file's SHA-256 (hex) on standard output
"""
import argparse
import hashlib
import math
import os
import struct
import sys

GGML_MAGIC = 0x67676D6C
TYPE_F32, TYPE_F16 = 0, 1

# Hyper-parameters: a multilingual vocabulary (so -l de and language detection work), the
# audio window whisper.cpp expects (1500 encoder positions for 3000 mel frames), and otherwise
# the smallest model that loads.
N_VOCAB = 51865
N_AUDIO_CTX = 1500
N_TEXT_CTX = 448
N_STATE = 16
N_HEAD = 1
N_LAYER = 1
N_MELS = 80
N_FFT = 201  # whisper's 400-point FFT keeps 201 bins
FTYPE = TYPE_F16  # F32 weights abort in the encoder's convolution

# Special tokens of a multilingual vocabulary of 51865 tokens (99 languages), as whisper.cpp
# numbers them: <|endoftext|> 50257, <|startoftranscript|> 50258, languages 50259.., then
# <|translate|> 50358, <|transcribe|> 50359, .., <|notimestamps|> 50363, <|0.00|> 50364 and one
# timestamp per 20 ms after it.
TOKEN_EOT = 50257
TOKEN_SOT = 50258
TOKEN_EN = 50259
TOKEN_TRANSCRIBE = 50359
TOKEN_BEG = 50364


def timestamp(seconds):
    return TOKEN_BEG + round(seconds / 0.02)


# The vocabulary written into the file; ids not written here up to N_VOCAB are named by
# whisper.cpp itself. " " must exist: the decoder suppresses it at the start of each window.
WORDS = [" ", " Hello", " world.", " This", " is", " a", " test."]
UNUSED = len(WORDS)  # one spare token, empty unless the file is grown
WORD_ID = {w: i for i, w in enumerate(WORDS)}

CHAIN = [
    TOKEN_TRANSCRIBE,
    timestamp(0.00), WORD_ID[" Hello"], WORD_ID[" world."], timestamp(1.00),
    timestamp(1.02), WORD_ID[" This"], WORD_ID[" is"], WORD_ID[" a"], WORD_ID[" test."],
    timestamp(2.00),
    TOKEN_EOT,
]

A = 10.0  # length of a chain token's embedding: sets the winning logit (≈ 3.5·A)
G = 10.0  # gain of the hidden units: a wrong token drives its unit to ≈ -1.26·G
H = G * (math.sqrt(N_STATE - 1) - 1)  # what a firing hidden unit outputs


def header(vocab_file_words):
    out = bytearray(struct.pack("<I", GGML_MAGIC))
    out += struct.pack("<11i", N_VOCAB, N_AUDIO_CTX, N_STATE, N_HEAD, N_LAYER, N_TEXT_CTX,
                       N_STATE, N_HEAD, N_LAYER, N_MELS, FTYPE)
    out += struct.pack("<2i", N_MELS, N_FFT)
    out += bytes(4 * N_MELS * N_FFT)  # zero mel filters: the audio is never looked at
    out += struct.pack("<i", len(vocab_file_words))
    for word in vocab_file_words:
        out += struct.pack("<I", len(word)) + word
    return out


class Tensor:
    """A tensor in ggml order: shape[0] varies fastest; zeros until set."""

    def __init__(self, name, shape, ttype):
        self.name, self.shape, self.ttype = name, shape, ttype
        self.count = math.prod(shape)
        self.data = bytearray(self.count * (2 if ttype == TYPE_F16 else 4))

    def set(self, index, value):
        struct.pack_into("<e" if self.ttype == TYPE_F16 else "<f", self.data,
                         index * (2 if self.ttype == TYPE_F16 else 4), value)

    def set2(self, row, col, value):
        self.set(row * self.shape[0] + col, value)

    def fill(self, value):
        for i in range(self.count):
            self.set(i, value)

    def encode(self):
        name = self.name.encode()
        return (struct.pack("<3i", len(self.shape), len(name), self.ttype)
                + struct.pack(f"<{len(self.shape)}i", *self.shape) + name + self.data)


def tensors():
    """Every tensor whisper.cpp expects for this shape, in its loading order."""
    s, w, f32 = N_STATE, FTYPE, TYPE_F32
    t = {}

    def add(name, shape, ttype):
        t[name] = Tensor(name, shape, ttype)

    def add_blocks(side, attentions):
        for i in range(N_LAYER):
            p = f"{side}.blocks.{i}."
            add(p + "mlp_ln.weight", (s,), f32)
            add(p + "mlp_ln.bias", (s,), f32)
            add(p + "mlp.0.weight", (s, 4 * s), w)
            add(p + "mlp.0.bias", (4 * s,), f32)
            add(p + "mlp.2.weight", (4 * s, s), w)
            add(p + "mlp.2.bias", (s,), f32)
            for attn in attentions:
                add(f"{p}{attn}_ln.weight", (s,), f32)
                add(f"{p}{attn}_ln.bias", (s,), f32)
                add(f"{p}{attn}.query.weight", (s, s), w)
                add(f"{p}{attn}.query.bias", (s,), f32)
                add(f"{p}{attn}.key.weight", (s, s), w)
                add(f"{p}{attn}.value.weight", (s, s), w)
                add(f"{p}{attn}.value.bias", (s,), f32)
                add(f"{p}{attn}.out.weight", (s, s), w)
                add(f"{p}{attn}.out.bias", (s,), f32)

    add("encoder.positional_embedding", (s, N_AUDIO_CTX), f32)
    add("encoder.conv1.weight", (3, N_MELS, s), TYPE_F16)
    add("encoder.conv1.bias", (1, s), f32)
    add("encoder.conv2.weight", (3, s, s), TYPE_F16)
    add("encoder.conv2.bias", (1, s), f32)
    add("encoder.ln_post.weight", (s,), f32)
    add("encoder.ln_post.bias", (s,), f32)
    add_blocks("encoder", ("attn",))

    add("decoder.positional_embedding", (s, N_TEXT_CTX), f32)
    add("decoder.token_embedding.weight", (s, N_VOCAB), w)
    add("decoder.ln.weight", (s,), f32)
    add("decoder.ln.bias", (s,), f32)
    add_blocks("decoder", ("attn", "cross_attn"))
    return t


def speech_tensors():
    assert len(CHAIN) < N_STATE, "each chain token needs a state dimension of its own"
    t = tensors()
    embedding = t["decoder.token_embedding.weight"]
    up, up_bias = t["decoder.blocks.0.mlp.0.weight"], t["decoder.blocks.0.mlp.0.bias"]
    down = t["decoder.blocks.0.mlp.2.weight"]
    t["decoder.blocks.0.mlp_ln.weight"].fill(1.0)
    t["decoder.ln.weight"].fill(1.0)
    for k, token in enumerate(CHAIN):
        embedding.set2(token, k, A)
        if k + 1 < len(CHAIN):
            up.set2(k, k, G)  # hidden unit k reads state dimension k
            up_bias.set(k, -G)
            down.set2(k + 1, k, 2 * A / H)  # and moves the state from e_k to e_{k+1}
            down.set2(k, k, -2 * A / H)
    # No hidden unit reads the last dimension, so after <|startoftranscript|> it stays the
    # largest and <|en|> is the language most likely.
    embedding.set2(TOKEN_SOT, N_STATE - 1, A)
    embedding.set2(TOKEN_EN, N_STATE - 1, A)
    return t.values()


def model_bytes(kind, grow_to=None):
    parts = speech_tensors() if kind == "speech" else []
    body = b"".join(p.encode() for p in parts)
    words = [w.encode() for w in WORDS] + [b""]
    size = len(header(words)) + len(body)
    if grow_to is not None:
        if grow_to < size:
            sys.exit(f"make_whisper_model: --grow-to {grow_to} is below the model's {size} bytes")
        words[UNUSED] = b"_" * (grow_to - size)
    data = bytes(header(words)) + body
    assert grow_to is None or len(data) == grow_to
    return data


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    kind = parser.add_mutually_exclusive_group(required=True)
    kind.add_argument("--speech", metavar="OUT", help="the model that always says two sentences")
    kind.add_argument("--empty", metavar="OUT", help="a model without tensors (no speech)")
    parser.add_argument("--grow-to", type=int, metavar="SIZE", help="exact file size in bytes")
    parser.add_argument("--print-sha256", action="store_true", help="print the file's SHA-256")
    args = parser.parse_args()

    out = args.speech or args.empty
    data = model_bytes("speech" if args.speech else "empty", args.grow_to)
    partial = out + ".part"
    with open(partial, "wb") as f:
        f.write(data)
    os.replace(partial, out)
    if args.print_sha256:
        print(hashlib.sha256(data).hexdigest())


if __name__ == "__main__":
    main()
