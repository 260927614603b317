import { beforeAll, describe, expect, it, vi } from 'vitest'
import { extensionTable, fileNameTable, languageFor } from './languages'
import { loadParsers, mergeEmphasis, tokenizeLines, tokenizeText, type Token } from './tokenize'

beforeAll(() => loadParsers())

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
