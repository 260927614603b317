import { describe, expect, it } from 'vitest'
import { drawnStretch, lineHtml } from './lineHtml'

describe('line markup', () => {
  it.each([
    ['plain text is escaped', null, 'a < b && c > "d"', undefined, 'a &lt; b &amp;&amp; c &gt; &quot;d&quot;'],
    ['no text at all', null, null, undefined, ''],
    ['tokens keep their classes and escape their text', [{ text: '<div>', className: 'tok-tag' }, { text: ' x', className: '' }], 'ignored', undefined,
      '<span class="tok-tag">&lt;div&gt;</span> x'],
    ['emphasis marks the side', [{ text: 'a', className: 'tok-name', isEmphasized: true }, { text: 'b', className: '', isEmphasized: true }], null, 'added',
      '<span class="tok-name emphasis-added">a</span><span class="emphasis-added">b</span>'],
    ['the old side is marked removed', [{ text: 'a', className: '', isEmphasized: true }], null, 'removed', '<span class="emphasis-removed">a</span>'],
    ['markup in a token never becomes markup', [{ text: '<img src=x onerror=alert(1)>', className: '' }], null, undefined,
      '&lt;img src=x onerror=alert(1)&gt;'],
  ] as const)('%s', (_n, tokens, text, emphasis, expected) => {
    expect(lineHtml(tokens, text, emphasis)).toBe(expected)
  })
})

describe('the stretch of a long line drawn', () => {
  it.each([
    ['at the start', 0, 300, [0, 1000]],
    ['in the middle: the view and a stretch either side', 10_500, 300, [10_000, 11_500]],
    ['a view across two stretches', 11_900, 300, [11_000, 13_000]],
    ['a small scroll draws the same stretch', 10_600, 300, [10_000, 11_500]],
  ] as const)('%s', (_n, first, count, expected) => {
    expect(drawnStretch(first, count)).toEqual(expected)
  })
})
