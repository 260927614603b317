// Syntax tokens for lines of a file. A side of a file is parsed as one text, so constructs that
// span lines (block comments, template strings) colour every line they cover. Large texts are
// parsed in slices between frames so the page never stalls, and results are cached by text.
import type { Tree } from '@lezer/common'
import { highlightTree, tagHighlighter, tags as t } from '@lezer/highlight'
import { languageFor, parserFor, type LanguageKind } from './languages'

export interface Token {
  text: string
  className: string
  isEmphasized?: boolean
}

export interface Segment {
  text: string
  isEmphasized: boolean
}

// One class per token kind the style sheet colours; the most specific tag wins.
const highlighter = tagHighlighter([
  { tag: t.keyword, class: 'tok-keyword' },
  { tag: t.controlKeyword, class: 'tok-controlKeyword' },
  { tag: t.moduleKeyword, class: 'tok-moduleKeyword' },
  { tag: t.operatorKeyword, class: 'tok-operatorKeyword' },
  { tag: t.definitionKeyword, class: 'tok-definitionKeyword' },
  { tag: t.tagName, class: 'tok-tagName' },
  { tag: t.typeName, class: 'tok-typeName' },
  { tag: t.className, class: 'tok-className' },
  { tag: t.namespace, class: 'tok-namespace' },
  { tag: t.standard(t.name), class: 'tok-standard' },
  { tag: t.function(t.name), class: 'tok-function' },
  { tag: t.macroName, class: 'tok-macroName' },
  { tag: t.propertyName, class: 'tok-propertyName' },
  { tag: t.attributeName, class: 'tok-attributeName' },
  { tag: t.labelName, class: 'tok-labelName' },
  { tag: t.string, class: 'tok-string' },
  { tag: t.special(t.string), class: 'tok-string2' },
  { tag: t.regexp, class: 'tok-regexp' },
  { tag: t.character, class: 'tok-character' },
  { tag: t.docString, class: 'tok-docString' },
  { tag: t.number, class: 'tok-number' },
  { tag: t.integer, class: 'tok-integer' },
  { tag: t.float, class: 'tok-float' },
  { tag: t.bool, class: 'tok-bool' },
  { tag: t.null, class: 'tok-null' },
  { tag: t.atom, class: 'tok-atom' },
  { tag: t.escape, class: 'tok-escape' },
  { tag: t.comment, class: 'tok-comment' },
  { tag: t.lineComment, class: 'tok-lineComment' },
  { tag: t.blockComment, class: 'tok-blockComment' },
  { tag: t.docComment, class: 'tok-docComment' },
  { tag: t.meta, class: 'tok-meta' },
  { tag: t.processingInstruction, class: 'tok-processingInstruction' },
  { tag: t.operator, class: 'tok-operator' },
  { tag: t.punctuation, class: 'tok-punctuation' },
  { tag: t.separator, class: 'tok-separator' },
  { tag: t.bracket, class: 'tok-bracket' },
  { tag: t.paren, class: 'tok-paren' },
  { tag: t.brace, class: 'tok-brace' },
  { tag: t.squareBracket, class: 'tok-squareBracket' },
  { tag: t.angleBracket, class: 'tok-angleBracket' },
  { tag: t.invalid, class: 'tok-invalid' },
  { tag: t.strong, class: 'tok-strong' },
  { tag: t.emphasis, class: 'tok-emphasis' },
  { tag: t.heading, class: 'tok-heading' },
  { tag: t.link, class: 'tok-link' },
  { tag: t.strikethrough, class: 'tok-strikethrough' },
])

/**
 * The highlighted spans of one text, kept flat (start, end, class) so a file of a hundred
 * thousand lines costs a few arrays; a line's tokens are built only when it is shown.
 */
export class TokenizedText {
  readonly lines: string[]
  private readonly lineStarts: number[]
  private readonly from: number[] = []
  private readonly to: number[] = []
  private readonly classes: string[] = []
  private readonly built = new Map<number, Token[]>()

  constructor(readonly text: string, readonly plain: boolean) {
    this.lines = text.split('\n')
    this.lineStarts = new Array(this.lines.length)
    let at = 0
    for (let i = 0; i < this.lines.length; i++) {
      this.lineStarts[i] = at
      at += this.lines[i].length + 1
    }
  }

  addSpan(from: number, to: number, className: string): void {
    if (to > from) {
      this.from.push(from)
      this.to.push(to)
      this.classes.push(className)
    }
  }

  /** Tokens of line `i`; they concatenate to the line exactly. */
  line(i: number): Token[] {
    const cached = this.built.get(i)
    if (cached) return cached
    const text = this.lines[i] ?? ''
    const start = this.lineStarts[i] ?? 0
    const end = start + text.length
    const tokens: Token[] = []
    if (this.plain) {
      if (text !== '') tokens.push({ text, className: '' })
    } else {
      // first span that ends after the line's start
      let lo = 0
      let hi = this.to.length
      while (lo < hi) {
        const mid = (lo + hi) >> 1
        if (this.to[mid] <= start) lo = mid + 1
        else hi = mid
      }
      let pos = start
      for (let s = lo; s < this.from.length && this.from[s] < end; s++) {
        const from = Math.max(this.from[s], start)
        const to = Math.min(this.to[s], end)
        if (from > pos) tokens.push({ text: text.slice(pos - start, from - start), className: '' })
        if (to > from) tokens.push({ text: text.slice(from - start, to - start), className: this.classes[s] })
        pos = Math.max(pos, to)
      }
      if (pos < end) tokens.push({ text: text.slice(pos - start), className: '' })
    }
    this.built.set(i, tokens)
    return tokens
  }
}

const SLICE_CHARS = 16 * 1024

/** One tokenization that can run all at once or a slice at a time. */
class Job {
  readonly result: TokenizedText
  private parse: ReturnType<NonNullable<ReturnType<typeof parserFor>>['startParse']> | null = null
  private tree: Tree | null = null
  private highlighted = 0
  done = false

  constructor(text: string, kind: LanguageKind | null) {
    const parser = kind ? parserFor(kind) : null
    this.result = new TokenizedText(text, parser === null)
    if (parser === null) {
      this.done = true
      return
    }
    try {
      this.parse = parser.startParse(text)
    } catch {
      this.fallBack()
    }
  }

  private fallBack(): void {
    ;(this as { result: TokenizedText }).result = new TokenizedText(this.result.text, true)
    this.done = true
  }

  /** Works until done or until `deadline` (a performance.now() time) passes; answers done. */
  step(deadline: number): boolean {
    try {
      while (!this.done) {
        if (!this.tree) {
          for (let n = 0; n < 64 && !this.tree; n++) this.tree = this.parse!.advance()
        } else {
          const length = this.result.text.length
          const to = Math.min(length, this.highlighted + SLICE_CHARS)
          const tree = this.tree
          highlightTree(tree, highlighter, (from, end, cls) => this.result.addSpan(from, end, cls), this.highlighted, to)
          this.highlighted = to
          if (to >= length) this.done = true
        }
        if (performance.now() >= deadline) break
      }
    } catch {
      this.fallBack()
    }
    return this.done
  }
}

const cache = new Map<string, TokenizedText>()
const CACHE_SIZE = 12

function cacheKey(kind: LanguageKind | null, text: string): string {
  return `${kind ?? ''}\u0000${text}`
}

function remember(key: string, value: TokenizedText): TokenizedText {
  cache.delete(key)
  cache.set(key, value)
  while (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value!)
  return value
}

/** Tokenizes a whole text at once (small texts, tests). */
export function tokenizeText(text: string, path: string | null | undefined): TokenizedText {
  const kind = languageFor(path)
  const key = cacheKey(kind, text)
  const hit = cache.get(key)
  if (hit) return remember(key, hit)
  const job = new Job(text, kind)
  job.step(Infinity)
  return remember(key, job.result)
}

/**
 * Starts tokenizing: answers the result at once when it is cached or finishes within `budgetMs`,
 * otherwise null now and the result through `ready` once the remaining slices have run between
 * frames. `cancel` stops the remaining work.
 */
export function tokenizeInSlices(
  text: string,
  path: string | null | undefined,
  ready: (result: TokenizedText) => void,
  budgetMs = 12,
): { now: TokenizedText | null; cancel: () => void } {
  const kind = languageFor(path)
  const key = cacheKey(kind, text)
  const hit = cache.get(key)
  if (hit) return { now: remember(key, hit), cancel: () => {} }
  const job = new Job(text, kind)
  if (job.step(performance.now() + budgetMs)) return { now: remember(key, job.result), cancel: () => {} }
  let cancelled = false
  const channel = new MessageChannel()
  channel.port1.onmessage = () => {
    if (cancelled) return
    if (job.step(performance.now() + budgetMs)) {
      channel.port1.close()
      ready(remember(key, job.result))
    } else {
      channel.port2.postMessage(0)
    }
  }
  channel.port2.postMessage(0)
  return {
    now: null,
    cancel: () => {
      cancelled = true
      channel.port1.close()
    },
  }
}

/** Joins the non-null lines of a column into one text and remembers where each came from. */
export function joinLines(lines: readonly (string | null | undefined)[]): { text: string; positions: Int32Array; any: boolean } {
  const positions = new Int32Array(lines.length)
  const parts: string[] = []
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]
    if (line === null || line === undefined) {
      positions[i] = -1
    } else {
      positions[i] = parts.length
      parts.push(line)
    }
  }
  return { text: parts.join('\n'), positions, any: parts.length > 0 }
}

/** Token lists for lines of one file, tokenized together; null lines stay null. */
export function tokenizeLines(lines: readonly (string | null)[], path: string | null | undefined): (Token[] | null)[] {
  const { text, positions, any } = joinLines(lines)
  if (!any) return lines.map(() => null)
  const tokenized = tokenizeText(text, path)
  return lines.map((_, i) => (positions[i] < 0 ? null : tokenized.line(positions[i])))
}

/** Cuts tokens where the backend's changed-word segments begin and end, marking the changed parts. */
export function mergeEmphasis(tokens: readonly Token[], segments: readonly Segment[] | null | undefined): Token[] {
  if (!segments || !segments.some((s) => s.isEmphasized)) return tokens as Token[]
  const ranges: [number, number][] = []
  let at = 0
  for (const s of segments) {
    if (s.isEmphasized && s.text.length > 0) ranges.push([at, at + s.text.length])
    at += s.text.length
  }
  const emphasized = (pos: number) => ranges.some(([a, b]) => pos >= a && pos < b)
  const out: Token[] = []
  let pos = 0
  for (const token of tokens) {
    let start = 0
    let state = emphasized(pos)
    for (let i = 1; i <= token.text.length; i++) {
      const next = i < token.text.length ? emphasized(pos + i) : !state
      if (next !== state) {
        out.push({ text: token.text.slice(start, i), className: token.className, isEmphasized: state })
        start = i
        state = next
      }
    }
    pos += token.text.length
  }
  return out
}
