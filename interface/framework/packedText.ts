// A long text held as its UTF-16 code units. It crosses between threads as an array moved
// without a copy (a long string would be copied, and read on the receiving thread in one
// go), and only the slices the page shows become strings. Slices are exact: any code unit,
// a lone surrogate included, comes back as it went in.

// String.fromCharCode takes the units as arguments: a bounded number per call
const CHUNK = 8192

// Text that is all ASCII has UTF-8 bytes that are its code units: a long part is encoded and
// widened natively, several times faster than reading it unit by unit.
const utf8 = typeof TextEncoder === 'undefined' ? null : new TextEncoder()
const NATIVE_FROM = 1024

/** The code units of the parts one after the other, `length` being their total. */
export function joinCodes(parts: readonly string[], length: number): Uint16Array<ArrayBuffer> {
  return joinCodesKeepingAscii(parts, length).codes
}

/**
 * The same, with the UTF-8 bytes of each long part that is all ASCII (null for the others),
 * which that part's units were read from.
 */
export function joinCodesKeepingAscii(parts: readonly string[], length: number): { codes: Uint16Array<ArrayBuffer>; ascii: (Uint8Array<ArrayBuffer> | null)[] } {
  const codes = new Uint16Array(length)
  const ascii: (Uint8Array<ArrayBuffer> | null)[] = []
  let at = 0
  for (const part of parts) {
    if (utf8 && part.length >= NATIVE_FROM) {
      const bytes = new Uint8Array(part.length)
      const { read, written } = utf8.encodeInto(part, bytes)
      if (read === part.length && written === part.length) {
        codes.set(bytes, at)
        ascii.push(bytes)
        at += part.length
        continue
      }
    }
    ascii.push(null)
    for (let i = 0; i < part.length; i++) codes[at + i] = part.charCodeAt(i)
    at += part.length
  }
  return { codes, ascii }
}

// A long text's units decoded natively, far faster than in chunks; it refuses a lone
// surrogate (it would put a replacement character in its place), which the chunks keep.
const utf16 = typeof TextDecoder === 'undefined' ? null : new TextDecoder('utf-16le', { fatal: true })
const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1

/** The string of `codes[from, to)`. */
export function decodeCodes(codes: Uint16Array, from = 0, to = codes.length): string {
  if (to - from <= CHUNK) return String.fromCharCode.apply(null, codes.subarray(from, to) as unknown as number[])
  if (utf16 && littleEndian) {
    try {
      return utf16.decode(codes.subarray(from, to))
    } catch {
      // a lone surrogate: the chunks below keep it as it is
    }
  }
  const parts: string[] = []
  for (let at = from; at < to; at += CHUNK) parts.push(String.fromCharCode.apply(null, codes.subarray(at, Math.min(to, at + CHUNK)) as unknown as number[]))
  return parts.join('')
}

const LONG_SLICE = 64 * 1024
const LONG_SLICES = 4

/**
 * A copy of a text that may be given away once (moved to another thread): its code units, or
 * instead the UTF-8 bytes of an ASCII text (half the size, and what was encoded to read it).
 */
export interface SpareUnits {
  spare: Uint16Array | null
  spareBytes?: Uint8Array | null
}

/** A text as code units, sliced into strings on demand. */
export class PackedText {
  private whole: string | null = null
  // the last few long slices: a minified file's one line (on each side) is read by every part
  // of the page that shows it, and decoding its megabytes each time holds the page for seconds
  private long: { from: number; to: number; text: string }[] = []

  /**
   * `content`, when given, names these units' content: texts that carry the same number hold the
   * same units (the answer worker numbers a side of a file diff's rows so, and keeps the number
   * while the side stays as it was).
   */
  constructor(readonly codes: Uint16Array, private readonly spares: SpareUnits | null = null, readonly content?: number) {}

  /** Units of this text that can be moved away: the spare copy the first time, else a copy. */
  giveUnits(): Uint16Array<ArrayBuffer> {
    const spare = this.spares?.spare
    if (spare && spare.length === this.codes.length && spare.buffer.byteLength > 0) {
      this.spares!.spare = null
      return spare as Uint16Array<ArrayBuffer>
    }
    return this.codes.slice()
  }

  /** This text to be moved away: its spare UTF-8 bytes the first time if it has them, else its units as giveUnits gives them. */
  give(): Uint16Array<ArrayBuffer> | Uint8Array<ArrayBuffer> {
    const bytes = this.spares?.spareBytes
    if (bytes && bytes.length === this.codes.length && bytes.buffer.byteLength > 0) {
      this.spares!.spareBytes = null
      return bytes as Uint8Array<ArrayBuffer>
    }
    return this.giveUnits()
  }

  get length(): number {
    return this.codes.length
  }

  slice(from: number, to = this.codes.length): string {
    const start = Math.max(0, Math.min(from, this.codes.length))
    const end = Math.max(start, Math.min(to, this.codes.length))
    if (start === 0 && end === this.codes.length) return this.toString()
    if (end - start < LONG_SLICE) return decodeCodes(this.codes, start, end)
    let hit = this.long.find((l) => l.from === start && l.to === end)
    if (!hit) {
      hit = { from: start, to: end, text: decodeCodes(this.codes, start, end) }
      this.long.unshift(hit)
      this.long.length = Math.min(this.long.length, LONG_SLICES)
    }
    return hit.text
  }

  /** The units `[from, to)` as a text of their own, sharing these units, and with a spare copy of them if given. */
  sub(from: number, to: number, spares: SpareUnits | null = null, content?: number): PackedText {
    return new PackedText(this.codes.subarray(from, to), spares, content)
  }

  /** The whole text as one string, built once (for the few users that need one). */
  toString(): string {
    this.whole ??= decodeCodes(this.codes)
    return this.whole
  }

  /** The same units, compared without building a string. */
  equals(other: PackedText): boolean {
    // a side that stayed as it was is known so without going through its millions of units
    if (this.content !== undefined && this.content === other.content) return true
    return sameCodes(this.codes, other.codes)
  }
}

/**
 * Whether two runs of code units are the same, two units at a time where both are aligned for
 * it: a long file's side is millions of units, compared again after every line command.
 */
export function sameCodes(a: Uint16Array, b: Uint16Array): boolean {
  if (a.length !== b.length) return false
  if (a.buffer === b.buffer && a.byteOffset === b.byteOffset) return true
  let i = 0
  if (a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0) {
    const pairs = a.length >> 1
    const x = new Int32Array(a.buffer, a.byteOffset, pairs)
    const y = new Int32Array(b.buffer, b.byteOffset, pairs)
    for (let k = 0; k < pairs; k++) if (x[k] !== y[k]) return false
    i = pairs * 2
  }
  for (; i < a.length; i++) if (a[i] !== b[i]) return false
  return true
}

/** A text either way: a string, or code units sliced on demand. */
export type AnyText = string | PackedText

export function sameText(a: AnyText, b: AnyText): boolean {
  if (typeof a === 'string' || typeof b === 'string') return typeof a === typeof b && a === b
  return a.equals(b)
}
