import { describe, expect, it } from 'vitest'
import { altAfter } from './optionKey'

describe('altAfter', () => {
  it.each([
    ['Alt pressed', { type: 'keydown', key: 'Alt', altKey: true }, true],
    ['Alt pressed, reported not held yet', { type: 'keydown', key: 'Alt', altKey: false }, true],
    // WebKitGTK: the release of Alt still carries the modifier it releases
    ['Alt released, reported held', { type: 'keyup', key: 'Alt', altKey: true }, false],
    ['AltGr released, reported held', { type: 'keyup', key: 'AltGraph', altKey: true }, false],
    ['another key released with Alt held', { type: 'keyup', key: 'a', altKey: true }, true],
    ['a key pressed without Alt', { type: 'keydown', key: 'Enter', altKey: false }, false],
  ])('%s', (_, event, held) => {
    expect(altAfter(event)).toBe(held)
  })
})
