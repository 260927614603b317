import { describe, expect, it } from 'vitest'
import { decodeCodes, joinCodes, PackedText, sameText } from './packedText'

// texts whose code units are awkward: astral characters (surrogate pairs), lone surrogates,
// a byte order mark, empty lines
const awkward = ['', 'plain', '\u{1F600}', 'a\u{1F600}b\u{10FFFF}', '\uD800', 'x\uDC00y', '\uFEFFbom', 'é\u0000\r\t']

describe('a text held as code units', () => {
  it('gives back every slice exactly as the string would', () => {
    const text = awkward.join('\n')
    const packed = new PackedText(joinCodes([text], text.length))
    for (let from = 0; from <= text.length; from++) {
      for (let to = from; to <= text.length; to++) expect(packed.slice(from, to), `${from}..${to}`).toBe(text.slice(from, to))
    }
    expect(packed.toString()).toBe(text)
    expect(packed.length).toBe(text.length)
    expect(packed.sub(2, 9).toString()).toBe(text.slice(2, 9))
  })

  it('decodes long slices in pieces without losing a unit, a pair split across pieces included', () => {
    // 8191 units then a pair: its two halves fall into different pieces
    const long = 'a'.repeat(8191) + '\u{1F600}' + '\uD83D'.repeat(3) + 'z'.repeat(20000)
    const codes = joinCodes(['>', long, '<'], long.length + 2)
    expect(decodeCodes(codes, 1, long.length + 1)).toBe(long)
    expect(decodeCodes(codes)).toBe(`>${long}<`)
    // without a lone surrogate a long text is decoded whole at once, just as exactly
    const clean = '\u00e9'.repeat(9000) + '\u{1F600}' + 'x'.repeat(9000)
    expect(decodeCodes(joinCodes([clean], clean.length))).toBe(clean)
  })

  it('compares texts by their units, either way they are held', () => {
    const a = new PackedText(joinCodes(['one', '\n', 'two'], 7))
    const b = new PackedText(joinCodes(['one\ntwo'], 7))
    expect(sameText(a, b)).toBe(true)
    expect(sameText(a, a.sub(0, 7))).toBe(true)
    expect(sameText(a, new PackedText(joinCodes(['one\ntwO'], 7)))).toBe(false)
    expect(sameText(a, a.sub(0, 6))).toBe(false)
    expect(sameText('one', 'one')).toBe(true)
    expect(sameText('one\ntwo', a)).toBe(false)
    // a difference among the units compared two at a time, and texts that start between pairs
    expect(sameText(a, new PackedText(joinCodes(['onE\ntwo'], 7)))).toBe(false)
    const c = new PackedText(joinCodes(['xone\ntwo'], 8))
    expect(sameText(c.sub(1, 8), a)).toBe(true)
    expect(sameText(c.sub(1, 8), new PackedText(joinCodes(['onE\ntwo'], 7)))).toBe(false)
  })

  it('gives its spare copy of the units away once, then copies', () => {
    const whole = new PackedText(joinCodes(['ab\u{1F600}cd'], 6))
    const spares = { spare: joinCodes(['\u{1F600}c'], 3) }
    const text = whole.sub(2, 5, spares)
    const given = spares.spare
    const first = text.giveUnits()
    expect(first).toBe(given)
    expect(spares.spare).toBeNull()
    expect(decodeCodes(first)).toBe('\u{1F600}c')
    const second = text.giveUnits()
    expect(second).not.toBe(first)
    expect(decodeCodes(second)).toBe('\u{1F600}c')
    // the copy is the text's own: moving it away leaves the text whole
    structuredClone(second, { transfer: [second.buffer] })
    expect(text.toString()).toBe('\u{1F600}c')
  })
})
