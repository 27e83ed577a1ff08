# DER building and walking for the fixture scripts of these folders (python3 with this folder on
# sys.path): tlv, oid and seq build elements; elements splits contents into (tag, contents) pairs.


def tlv(tag, body):
    n = len(body)
    ln = bytes([n]) if n < 0x80 else bytes([0x80 | ((n.bit_length() + 7) // 8)]) + n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag]) + ln + body


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    out = bytes([arcs[0] * 40 + arcs[1]])
    for a in arcs[2:]:
        enc = [a & 0x7F]
        a >>= 7
        while a:
            enc.insert(0, 0x80 | (a & 0x7F))
            a >>= 7
        out += bytes(enc)
    return tlv(0x06, out)


def seq(body):
    return tlv(0x30, body)


def elements(b):
    out, i = [], 0
    while i < len(b):
        n = b[i + 1]
        if n < 0x80:
            ln, s = n, i + 2
        else:
            k = n & 0x7F
            ln, s = int.from_bytes(b[i + 2:i + 2 + k], "big"), i + 2 + k
        out.append((b[i], b[s:s + ln]))
        i = s + ln
    return out
