import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { joinCodesKeepingAscii, PackedText } from '../../framework/packedText'
import { extensionTable, fileNameTable, languageFor, type LanguageKind } from './languages'
import { COLOURED_CHARS, loadParsers, markRanges, mergeEmphasis, tokenizeLines, tokenizeText, type Token } from './tokenize'

// The parsers are one large module: on a loaded machine its first load takes many seconds.
beforeAll(() => loadParsers(), 120_000)

describe('parsers loaded when first needed', () => {
  it('colour a text once loaded, and a plain result from before is not kept', async () => {
    vi.resetModules()
    const fresh = await import('./tokenize')
    const text = 'const x = 1'
    expect(fresh.tokenizeText(text, 'a.ts').line(0)).toEqual([{ text, className: '' }])
    const coloured = await new Promise<import('./tokenize').TokenizedText>((resolve) => {
      const started = fresh.tokenizeInSlices(text, 'a.ts', resolve)
      expect(started.now).toBeNull()
    })
    expect(coloured.line(0)[0]).toEqual({ text: 'const', className: 'tok-definitionKeyword' })
    expect(fresh.tokenizeText(text, 'a.ts').line(0)[0].className).toBe('tok-definitionKeyword')
  })
})

describe('languageFor', () => {
  it.each([
    ['src/Main.TS', 'typescript'],
    ['build/Dockerfile', 'dockerFile'],
    ['views/x.blade.php', 'phpTemplate'],
    ['.eslintrc.json', 'json'],
    ['.eslintrc', 'json'],
    ['.hidden', null],
    ['r', 'r'],
    ['go', 'go'],
    ['README', null],
    ['', null],
    ['dir/', null],
    ['CMakeLists.txt', 'cmake'],
    ['notes.txt', null],
    ['App.vue', 'vue'],
    ['a/b/component.tsx', 'tsx'],
    ['archive.tar.gz', null],
    ['Makefile', 'shell'],
    ['style.sass', 'sass'],
  ])('%s -> %s', (path, kind) => {
    expect(languageFor(path)).toBe(kind)
  })

  it('has the full name and extension tables', () => {
    expect(Object.keys(fileNameTable)).toHaveLength(34)
    expect(Object.keys(extensionTable)).toHaveLength(225)
  })
})

const classesOf = (tokens: Token[] | null) => (tokens ?? []).map((t) => t.className).join(' ')

describe('tokenizeLines', () => {
  it('leaves all-null input untouched and keeps null positions', () => {
    expect(tokenizeLines([null, null], 'a.ts')).toEqual([null, null])
    const out = tokenizeLines(['let a = 1', null, 'let b = 2'], 'a.ts')
    expect(out[1]).toBeNull()
    expect(out[0]!.map((t) => t.text).join('')).toBe('let a = 1')
    expect(out[2]!.map((t) => t.text).join('')).toBe('let b = 2')
    expect(classesOf(out[0])).toContain('tok-definitionKeyword')
  })

  it('colours every line of a block comment that spans lines', () => {
    const lines = ['/* opened here', ' * still inside', ' * and here', ' closed */', 'const x = 1']
    const out = tokenizeLines(lines, 'x.ts')
    for (const i of [0, 1, 2, 3]) {
      expect(out[i]!.every((t) => t.className.includes('Comment')), `line ${i}`).toBe(true)
    }
    expect(classesOf(out[4])).not.toContain('Comment')
  })

  it.each([
    ['x.py', 'def f():\n    return "s"  # note', 'tok-string'],
    ['x.rb', 'def f\n  "s" # note\nend', 'tok-string'],
    ['x.sh', 'echo "hi" # note', 'tok-string'],
    ['x.go', 'package main\nfunc main() {}', 'keyword'],
    ['index.html', '<div class="a"><script>let x = 1</script></div>', 'tok-tagName'],
  ])('tokenizes %s with its grammar', (path, text, expected) => {
    const t = tokenizeText(text, path)
    const all = t.lines.map((_, i) => t.line(i))
    all.forEach((tokens, i) => expect(tokens.map((x) => x.text).join('')).toBe(t.lines[i]))
    expect(all.flat().some((x) => x.className.toLowerCase().includes(expected.toLowerCase()))).toBe(true)
  })

  it('gives plain tokens for a file without a kind, and none for an empty line', () => {
    expect(tokenizeLines(['hello', '', 'world'], 'README')).toEqual([
      [{ text: 'hello', className: '' }], [], [{ text: 'world', className: '' }],
    ])
  })
})

describe('mergeEmphasis', () => {
  const kw: Token = { text: 'const', className: 'tok-keyword' }
  const sp: Token = { text: ' ', className: '' }
  const nm: Token = { text: 'name', className: 'tok-variableName' }

  it('emphasizes only the changed name', () => {
    const out = mergeEmphasis([kw, sp, nm], [{ text: 'const ', isEmphasized: false }, { text: 'name', isEmphasized: true }])
    expect(out).toEqual([{ ...kw, isEmphasized: false }, { ...sp, isEmphasized: false }, { ...nm, isEmphasized: true }])
  })

  it('cuts a token that straddles the start of an emphasized segment', () => {
    const out = mergeEmphasis([{ text: 'counter', className: 'tok-x' }], [
      { text: 'coun', isEmphasized: false }, { text: 'ter', isEmphasized: true },
    ])
    expect(out).toEqual([
      { text: 'coun', className: 'tok-x', isEmphasized: false },
      { text: 'ter', className: 'tok-x', isEmphasized: true },
    ])
  })

  it('reads touching changed segments as one stretch, and marks a stretch of a line from its place', () => {
    const out = mergeEmphasis([{ text: 'abcdef', className: 'tok-x' }], [
      { text: 'ab', isEmphasized: false }, { text: 'c', isEmphasized: true }, { text: 'd', isEmphasized: true }, { text: 'ef', isEmphasized: false },
    ])
    expect(out.map((t) => [t.text, t.isEmphasized])).toEqual([['ab', false], ['cd', true], ['ef', false]])
    // the tokens of characters 10..16 of a line whose characters 12..14 changed
    const stretch = markRanges([{ text: 'xy', className: '' }, { text: 'zzzz', className: 'tok-y' }], [2, 4, 12, 14], 10)
    expect(stretch.map((t) => [t.text, t.className, t.isEmphasized])).toEqual([['xy', '', false], ['zz', 'tok-y', true], ['zz', 'tok-y', false]])
  })

  it.each([[undefined], [[]], [[{ text: 'const name', isEmphasized: false }]]])('returns tokens unchanged for %j', (segments) => {
    const tokens = [kw, sp, nm]
    expect(mergeEmphasis(tokens, segments)).toBe(tokens)
  })
})

describe('spans worked out by the tokenizer worker', () => {
  it('give the same tokens as tokenizing on the page', async () => {
    const { TokenizedText, spansOf, tokenizeText } = await import('./tokenize')
    const text = ['/* a comment', ' spanning lines */', 'const x = "s" + 1', '', 'function f() { return x }'].join('\n')
    const here = tokenizeText(text, 'a.ts')
    const moved = structuredClone(spansOf(text, 'typescript'))
    const there = TokenizedText.fromSpans(text, moved)
    for (let i = 0; i < 5; i++) expect(there.line(i), `line ${i}`).toEqual(here.line(i))
    expect(there.line(0)[0].className).toContain('Comment')
  })

  it('read their lines from a text held as code units, with or without spans', async () => {
    const { TokenizedText, spansOf, tokenizeText } = await import('./tokenize')
    const { joinCodes, PackedText } = await import('../../framework/packedText')
    const text = ['const a = "\u{1F600}"', '', '// \uD800 lone', 'let b = 2'].join('\n')
    const units = new PackedText(joinCodes([text], text.length))
    const here = tokenizeText(text, 'a.ts')
    const there = TokenizedText.fromSpans(units, structuredClone(spansOf(text, 'typescript')))
    const plain = new TokenizedText(units, true)
    expect(plain.lineCount).toBe(4)
    for (let i = 0; i < 4; i++) {
      expect(there.line(i), `line ${i}`).toEqual(here.line(i))
      expect(plain.line(i).map((t) => t.text).join(''), `plain line ${i}`).toBe(text.split('\n')[i])
    }
  })
})

describe('a long text asked for again while the tokenizer worker has it', () => {
  // a worker that answers as the tokenizer worker does, once the test lets it
  const posted: Record<string, unknown>[] = []
  const answers: (() => void)[] = []
  let spansOf: typeof import('./tokenize').spansOf
  class FakeWorker {
    onmessage: ((event: { data: unknown }) => void) | null = null
    onerror: (() => void) | null = null
    postMessage(message: { id: number; kind: LanguageKind; bytes?: Uint8Array; units?: Uint16Array }) {
      posted.push(message)
      const text = message.units
        ? new TextDecoder('utf-16le', { ignoreBOM: true }).decode(message.units)
        : new TextDecoder('utf-8', { ignoreBOM: true }).decode(message.bytes)
      answers.push(() => this.onmessage?.({ data: { id: message.id, spans: structuredClone(spansOf(text, message.kind)) } }))
    }
  }

  // over the length that goes to the worker; the other text differs only inside, with the same
  // length, start and end
  const lines = Array.from({ length: 3000 }, (_, i) => `const v${i} = "${i}" // note`)
  const text = ['/* a comment', ' spanning lines */', ...lines].join('\n')
  const other = text.replace('const v1500 =', 'let   v1500 =')
  // held as an answer holds it: code units, with the UTF-8 bytes as the copy to give away
  const packed = (of: string) => {
    const { codes, ascii } = joinCodesKeepingAscii([of], of.length)
    return new PackedText(codes, { spare: null, spareBytes: ascii[0] })
  }

  afterAll(() => vi.unstubAllGlobals())

  it.each([
    { name: 'the same held text, its spare already given', second: (first: PackedText) => first, posts: 1 },
    { name: 'an equal text held apart', second: () => packed(text), posts: 1 },
    { name: 'a text of the same length, start and end', second: () => packed(other), posts: 2 },
  ])('$name', async ({ second, posts }) => {
    vi.stubGlobal('Worker', FakeWorker)
    vi.resetModules()
    const fresh = await import('./tokenize')
    await fresh.loadParsers()
    spansOf = fresh.spansOf
    posted.length = 0
    answers.length = 0
    const first = packed(text)
    const again = second(first)
    const ready = [first, again].map((asked) => new Promise<import('./tokenize').TokenizedText>((resolve) => {
      expect(fresh.tokenizeInSlices(asked, 'a.ts', resolve).now).toBeNull()
    }))
    expect(posted).toHaveLength(posts)
    for (const answer of answers) answer()
    const [one, two] = await Promise.all(ready)
    // coloured on the page by another instance of the module, so its cache is left alone
    const expected = [tokenizeText(text, 'a.ts'), tokenizeText(again.toString(), 'a.ts')]
    for (const [got, want] of [[one, expected[0]], [two, expected[1]]]) {
      for (const i of [0, 1, 2, 1502, 3001]) expect(got.line(i), `line ${i}`).toEqual(want.line(i))
    }
    expect(one.line(0)[0].className).toContain('Comment')
    // once back, the colours are kept: a third ask is answered at once
    expect(fresh.tokenizeInSlices(packed(again.toString()), 'a.ts', () => {}).now?.line(1502)).toEqual(expected[1].line(1502))
    expect(posted).toHaveLength(posts)
  })
})

describe('a line of a megabyte', () => {
  // a minified document: a token every few characters, a value changed every few thousand
  const line = '{' + Array.from({ length: 80_000 }, (_, i) => `"k${i}":${i}`).join(',') + '}'
  const tokenized = () => tokenizeText(`${line}\nnext`, 'a.json')

  it('is coloured in its first stretch only, as a bounded number of tokens that still spell it', () => {
    expect(line.length).toBeGreaterThan(1_000_000)
    const tokens = tokenized().line(0)
    expect(tokens.length).toBeLessThan(COLOURED_CHARS / 2)
    expect(tokens.map((t) => t.text).join('')).toBe(line)
    expect(tokens[1].className).toContain('tok-')
    expect(tokens[tokens.length - 1]).toEqual({ text: expect.any(String), className: '' })
  })

  it('gives the tokens of any stretch of it, coloured, each stretch spelling its characters', () => {
    const t = tokenized()
    for (const [from, to] of [[0, 2000], [600_000, 604_000], [line.length - 100, line.length + 500]]) {
      const tokens = t.lineStretch(0, from, to)
      expect(tokens.map((x) => x.text).join(''), `${from}..${to}`).toBe(line.slice(from, to))
      expect(tokens.length).toBeLessThan(to - from)
      expect(tokens.some((x) => x.className.startsWith('tok-'))).toBe(true)
    }
    expect(t.lineStretch(1, 0, 10)).toEqual(t.line(1))
  })

  it('marks thousands of changed words in one walk', () => {
    const ranges = Array.from({ length: 20_000 }, (_, i) => [i * 50, i * 50 + 3]).flat()
    const marked = markRanges([{ text: line, className: '' }], ranges)
    // a changed word, then the unchanged characters up to the next, from the line's start
    expect(marked.length).toBe(2 * 20_000)
    expect(marked.map((t) => t.text).join('')).toBe(line)
    expect(marked.filter((t) => t.isEmphasized).map((t) => t.text)).toEqual(Array.from({ length: 20_000 }, (_, i) => line.slice(i * 50, i * 50 + 3)))
  })
})
