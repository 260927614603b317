import { deflateSync } from 'node:zlib'
import { describe, expect, it } from 'vitest'
import { PACKED_HEADER, readEnvelope } from './packedResponse'

// an answer with text in several scripts, long enough that the deflated stream arrives in
// many pieces and a character's bytes may fall on either side of one
const rows = Array.from({ length: 20_000 }, (_, i) => [i, `export const é${i} = "\u{1F600} ${i}"`])
const envelope = { ok: true, value: { rows } }
const text = JSON.stringify(envelope)

describe('reading an answer\'s envelope', () => {
  const cases: [string, () => Response][] = [
    ['as it came', () => new Response(text, { headers: { 'content-type': 'application/json' } })],
    ['deflated, as the desktop window sends a long one', () =>
      new Response(new Blob([deflateSync(Buffer.from(text), { level: 1 })]).stream(), { headers: { [PACKED_HEADER]: 'deflate' } })],
  ]
  for (const [name, response] of cases) {
    it(name, async () => {
      expect(await readEnvelope(response())).toEqual(envelope)
    })
  }
})
