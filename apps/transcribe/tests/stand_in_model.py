#!/usr/bin/env python3
"""Writes a small speech model in whisper's ggml file format: the real header, mel
filters, a vocabulary of the real size and every tensor a model has, under its real name
and shape, with tiny random-weight layers. It loads and runs through every stage of a
transcription; the words it writes mean nothing.

    stand_in_model.py OUT [--multilingual]
"""
import struct
import sys

import numpy as np


def main():
    out = sys.argv[1]
    multilingual = "--multilingual" in sys.argv[2:]
    rng = np.random.default_rng(7)
    n_vocab = 51865 if multilingual else 51864
    n_audio_ctx, n_text_ctx = 1500, 448
    state, heads, layers, n_mels = 64, 1, 4, 80
    with open(out, "wb") as f:
        f.write(struct.pack("<I", 0x67676D6C))
        f.write(struct.pack("<11i", n_vocab, n_audio_ctx, state, heads, layers,
                            n_text_ctx, state, heads, layers, n_mels, 0))
        # Triangular mel filters over the 201 bins of a 400-point transform.
        n_fft = 201
        filters = np.zeros((n_mels, n_fft), dtype=np.float32)
        edges = np.linspace(0, n_fft - 1, n_mels + 2)
        bins = np.arange(n_fft)
        for m in range(n_mels):
            lo, mid, hi = edges[m], edges[m + 1], edges[m + 2]
            filters[m] = np.maximum(0, np.minimum((bins - lo) / (mid - lo), (hi - bins) / (hi - mid)))
        f.write(struct.pack("<2i", n_mels, n_fft))
        f.write(filters.tobytes())
        # The byte-level vocabulary's size; whisper adds the special tokens after it.
        words = 50257
        f.write(struct.pack("<i", words))
        for i in range(words):
            w = (" w%d" % i).encode() if i >= 256 else bytes([i]) if 32 <= i < 127 else b"<%d>" % i
            f.write(struct.pack("<I", len(w)))
            f.write(w)

        def tensor(name, *ne, value=None):
            count = int(np.prod(ne))
            if value is None:
                data = (rng.standard_normal(count) * 0.05).astype(np.float32)
            else:
                data = np.full(count, value, dtype=np.float32)
            key = name.encode()
            f.write(struct.pack("<3i", len(ne), len(key), 0))
            f.write(struct.pack("<%di" % len(ne), *ne))
            f.write(key)
            f.write(data.tobytes())

        def norm(prefix):
            tensor(prefix + ".weight", state, value=1.0)
            tensor(prefix + ".bias", state, value=0.0)

        def attention(prefix):
            tensor(prefix + ".query.weight", state, state)
            tensor(prefix + ".query.bias", state)
            tensor(prefix + ".key.weight", state, state)
            tensor(prefix + ".value.weight", state, state)
            tensor(prefix + ".value.bias", state)
            tensor(prefix + ".out.weight", state, state)
            tensor(prefix + ".out.bias", state)

        def block(prefix, cross):
            norm(prefix + ".mlp_ln")
            tensor(prefix + ".mlp.0.weight", state, 4 * state)
            tensor(prefix + ".mlp.0.bias", 4 * state)
            tensor(prefix + ".mlp.2.weight", 4 * state, state)
            tensor(prefix + ".mlp.2.bias", state)
            norm(prefix + ".attn_ln")
            attention(prefix + ".attn")
            if cross:
                norm(prefix + ".cross_attn_ln")
                attention(prefix + ".cross_attn")

        tensor("encoder.positional_embedding", state, n_audio_ctx)
        tensor("encoder.conv1.weight", 3, n_mels, state)
        tensor("encoder.conv1.bias", 1, state)
        tensor("encoder.conv2.weight", 3, state, state)
        tensor("encoder.conv2.bias", 1, state)
        norm("encoder.ln_post")
        for i in range(layers):
            block("encoder.blocks.%d" % i, False)
        tensor("decoder.positional_embedding", state, n_text_ctx)
        tensor("decoder.token_embedding.weight", state, n_vocab)
        norm("decoder.ln")
        for i in range(layers):
            block("decoder.blocks.%d" % i, True)


if __name__ == "__main__":
    main()
