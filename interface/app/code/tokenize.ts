// Syntax tokens for lines of a file. A side of a file is parsed as one text, so constructs that
// span lines (block comments, template strings) colour every line they cover. Large texts are
// parsed in slices between frames so the page never stalls, and results are cached by text.
import type { Parser, Tree } from '@lezer/common'
import { highlightTree, tagHighlighter, tags as t } from '@lezer/highlight'
import { workerCalls } from '../../framework/workerCalls'
import { sameText, type AnyText } from '../../framework/packedText'
import { languageFor, type LanguageKind } from './languages'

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

export interface TokenSpans {
  plain: boolean
  from: Int32Array<ArrayBuffer>
  to: Int32Array<ArrayBuffer>
  classOf: Uint16Array<ArrayBuffer>
  classes: string[]
  /** Where each line starts, and the text's length + 1 last, when already worked out. */
  lineStarts?: Int32Array<ArrayBuffer>
}

/**
 * How much of a line is coloured; the rest of a longer line is one plain token. A minified
 * file's one line of megabytes would otherwise be a token, and a span in the page, for each of
 * its million words.
 */
export const COLOURED_CHARS = 20_000

/**
 * The highlighted spans of one text, kept flat (start, end, class) so a file of a hundred
 * thousand lines costs a few arrays; a line's tokens are built only when it is shown.
 */
export class TokenizedText {
  private readonly lineStarts: Int32Array<ArrayBuffer>
  // spans worked out here grow in plain arrays; spans from the worker arrive as typed arrays
  // with one small table of class names
  private from: number[] | Int32Array = []
  private to: number[] | Int32Array = []
  private classes: string[] = []
  private classOf: Uint16Array | null = null
  private readonly built = new Map<number, Token[]>()

  // a line's text is sliced from the whole only when it is shown: a text held as code units
  // is never made into one long string for that
  constructor(readonly source: AnyText, readonly plain: boolean, lineStarts?: Int32Array<ArrayBuffer>) {
    this.lineStarts = lineStarts ?? lineStartsOf(source)
  }

  /** The whole text as one string. */
  get text(): string {
    return typeof this.source === 'string' ? this.source : this.source.toString()
  }

  get lineCount(): number {
    return this.lineStarts.length - 1
  }

  get lines(): string[] {
    return this.text.split('\n')
  }

  /** A text with spans already worked out elsewhere (the tokenizer worker). */
  static fromSpans(text: AnyText, spans: TokenSpans): TokenizedText {
    const result = new TokenizedText(text, spans.plain, spans.lineStarts)
    result.from = spans.from
    result.to = spans.to
    result.classOf = spans.classOf
    result.classes = spans.classes
    return result
  }

  /** The spans as arrays that can be moved between threads without a copy. */
  spans(): TokenSpans {
    const classes: string[] = []
    const index = new Map<string, number>()
    const classOf = new Uint16Array(this.from.length)
    for (let i = 0; i < this.from.length; i++) {
      const name = this.classAt(i)
      let at = index.get(name)
      if (at === undefined) {
        at = classes.length
        classes.push(name)
        index.set(name, at)
      }
      classOf[i] = at
    }
    return { plain: this.plain, from: Int32Array.from(this.from), to: Int32Array.from(this.to), classOf, classes, lineStarts: this.lineStarts.slice() }
  }

  private classAt(span: number): string {
    return this.classOf ? this.classes[this.classOf[span]] : this.classes[span]
  }

  addSpan(from: number, to: number, className: string): void {
    if (to > from) {
      ;(this.from as number[]).push(from)
      ;(this.to as number[]).push(to)
      this.classes.push(className)
    }
  }

  /** Tokens of characters [from, to) of line `i`: a long line's stretch in view, the rest of it never sliced. */
  lineStretch(i: number, from: number, to: number): Token[] {
    if (i < 0 || i >= this.lineCount) return []
    const lineStart = this.lineStarts[i]
    const start = lineStart + Math.max(0, from)
    const end = Math.min(this.lineStarts[i + 1] - 1, lineStart + to)
    if (start >= end) return []
    const text = this.source.slice(start, end)
    if (this.plain) return [{ text, className: '' }]
    return this.tokensIn(text, start, end, end)
  }

  // tokens of `text`, which stands at [start, end) of the whole; spans coloured up to `coloured`
  private tokensIn(text: string, start: number, end: number, coloured: number): Token[] {
    const tokens: Token[] = []
    // first span that ends after the start
    let lo = 0
    let hi = this.to.length
    while (lo < hi) {
      const mid = (lo + hi) >> 1
      if (this.to[mid] <= start) lo = mid + 1
      else hi = mid
    }
    let pos = start
    for (let s = lo; s < this.from.length && this.from[s] < coloured; s++) {
      const from = Math.max(this.from[s], start)
      const to = Math.min(this.to[s], coloured)
      if (from > pos) tokens.push({ text: text.slice(pos - start, from - start), className: '' })
      if (to > from) tokens.push({ text: text.slice(from - start, to - start), className: this.classAt(s) })
      pos = Math.max(pos, to)
    }
    if (pos < end) tokens.push({ text: text.slice(pos - start), className: '' })
    return tokens
  }

  /** Tokens of line `i`; they concatenate to the line exactly. */
  line(i: number): Token[] {
    const cached = this.built.get(i)
    if (cached) return cached
    const start = i >= 0 && i < this.lineCount ? this.lineStarts[i] : 0
    const text = i >= 0 && i < this.lineCount ? this.source.slice(start, this.lineStarts[i + 1] - 1) : ''
    const end = start + text.length
    const tokens: Token[] = this.plain
      ? (text === '' ? [] : [{ text, className: '' }])
      : this.tokensIn(text, start, end, Math.min(end, start + COLOURED_CHARS))
    this.built.set(i, tokens)
    return tokens
  }
}

const SLICE_CHARS = 16 * 1024

/** One tokenization that can run all at once or a slice at a time. */
class Job {
  readonly result: TokenizedText
  private parse: ReturnType<Parser['startParse']> | null = null
  private tree: Tree | null = null
  private highlighted = 0
  done = false

  constructor(text: AnyText, kind: LanguageKind | null) {
    const parser = kind && parsers ? parsers(kind) : null
    this.result = new TokenizedText(text, parser === null)
    if (parser === null) {
      this.done = true
      return
    }
    try {
      this.parse = parser.startParse(this.result.text)
    } catch {
      this.fallBack()
    }
  }

  private fallBack(): void {
    ;(this as { result: TokenizedText }).result = new TokenizedText(this.result.source, true)
    this.done = true
  }

  /** Works until done or until `deadline` (a performance.now() time) passes; answers done. */
  step(deadline: number): boolean {
    try {
      while (!this.done) {
        if (!this.tree) {
          for (let n = 0; n < 64 && !this.tree; n++) this.tree = this.parse!.advance()
        } else {
          const length = this.result.source.length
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

// Keyed by a short digest of the text (its kind, length, start and end): a key of the whole
// text would be hashed afresh, and a long sliced text copied, on every look-up. An entry
// counts only when its text is the same.
const cache = new Map<string, { text: AnyText; result: TokenizedText }>()
const CACHE_SIZE = 12

type CacheKey = { digest: string; text: AnyText }

function cacheKey(kind: LanguageKind | null, text: AnyText): CacheKey {
  return { digest: `${kind}:${text.length}:${text.slice(0, 64)}:${text.slice(Math.max(0, text.length - 64))}`, text }
}

function cached(key: CacheKey): TokenizedText | undefined {
  const entry = cache.get(key.digest)
  return entry && sameText(entry.text, key.text) ? entry.result : undefined
}

function remember(key: CacheKey, value: TokenizedText): TokenizedText {
  cache.delete(key.digest)
  cache.set(key.digest, { text: key.text, result: value })
  while (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value!)
  return value
}

// The parsers: a long stretch of code the page loads only when it colours a text itself (a
// long text is coloured by the tokenizer worker, which has them from its start).
let parsers: ((kind: LanguageKind) => Parser | null) | null = null
let loading: Promise<void> | null = null

/** Gives the tokenizer its parsers at once (the tokenizer worker). */
export function useParsers(parserFor: (kind: LanguageKind) => Parser | null): void {
  parsers = parserFor
}

/** Loads the parsers, once. */
export function loadParsers(): Promise<void> {
  loading ??= import('./parsers').then((loaded) => useParsers(loaded.parserFor))
  return loading
}

/**
 * Tokenizes a whole text at once (small texts, tests, the tokenizer worker). Before the parsers
 * are loaded (`loadParsers`) the text comes back plain, and is not remembered so.
 */
export function tokenizeText(text: string, path: string | null | undefined): TokenizedText {
  const kind = languageFor(path)
  const key = cacheKey(kind, text)
  const hit = cached(key)
  if (hit) return remember(key, hit)
  const job = new Job(text, kind)
  job.step(Infinity)
  return kind && !parsers ? job.result : remember(key, job.result)
}

/**
 * Starts tokenizing: answers the result at once when it is cached or finishes within `budgetMs`,
 * otherwise null now and the result through `ready` once the remaining slices have run between
 * frames. `cancel` stops the remaining work.
 */
export function tokenizeInSlices(
  text: AnyText,
  path: string | null | undefined,
  ready: (result: TokenizedText) => void,
  budgetMs = 12,
): { now: TokenizedText | null; cancel: () => void } {
  const kind = languageFor(path)
  const key = cacheKey(kind, text)
  const hit = cached(key)
  if (hit) return { now: remember(key, hit), cancel: () => {} }
  // A long text is parsed by the tokenizer worker: even in slices, parsing a large file on
  // the page's thread takes seconds of it and some single steps run long.
  const elsewhere = kind && text.length > WORKER_TEXT ? colourElsewhere(key, kind, text) : null
  if (elsewhere) {
    let cancelled = false
    elsewhere.then((result) => {
      if (!cancelled) ready(result)
    })
    return { now: null, cancel: () => { cancelled = true } }
  }
  if (kind && !parsers) {
    // the parsers load first, then the text is tokenized here
    let cancelled = false
    let inner = () => {}
    loadParsers().then(() => {
      if (cancelled) return
      const started = tokenizeInSlices(text, path, ready, budgetMs)
      inner = started.cancel
      if (started.now) ready(started.now)
    }, () => {
      if (!cancelled) ready(remember(key, new TokenizedText(text, true)))
    })
    return { now: null, cancel: () => { cancelled = true; inner() } }
  }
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

const WORKER_TEXT = 64 * 1024

// Texts with the tokenizer worker, by the cache's key. The same text asked for again before its
// colours are back (a diff opened again, a refresh of the file shown) waits for that answer: sent
// again it would be parsed twice, and once its spare copy has gone it must be copied for the
// crossing, which in WebKit holds the page for hundreds of milliseconds per megabytes.
const colouring = new Map<string, { text: AnyText; result: Promise<TokenizedText> }>()

function colourElsewhere(key: CacheKey, kind: LanguageKind, text: AnyText): Promise<TokenizedText> | null {
  const pending = colouring.get(key.digest)
  if (pending && sameText(pending.text, text)) return pending.result
  const moved = toWorker(text)
  const spans = tokenizer.call({ ...moved.message, kind }, moved.transfer)
  if (!spans) return null
  const result = spans.then(
    (answer) => remember(key, TokenizedText.fromSpans(text, answer)),
    () => remember(key, new TokenizedText(text, true)),
  )
  const entry = { text, result }
  colouring.set(key.digest, entry)
  const done = () => {
    if (colouring.get(key.digest) === entry) colouring.delete(key.digest)
  }
  result.then(done)
  return result
}

// The text crosses to the tokenizer worker as an array moved without a copy (a long string
// would be copied here): a text already held as code units goes as its spare copy (its units,
// or its bytes when it is ASCII) or a copy, either costing far less than encoding it; a string
// goes as UTF-8.
function toWorker(text: AnyText): { message: { bytes: Uint8Array } | { units: Uint16Array }; transfer: ArrayBuffer[] } {
  if (typeof text !== 'string') {
    const given = text.give()
    // an ASCII text's spare is its UTF-8 bytes
    return { message: given instanceof Uint8Array ? { bytes: given } : { units: given }, transfer: [given.buffer] }
  }
  const bytes = new TextEncoder().encode(text)
  return { message: { bytes }, transfer: [bytes.buffer as ArrayBuffer] }
}

/** Where each line of a text starts, and its length + 1 last. */
function lineStartsOf(text: AnyText): Int32Array<ArrayBuffer> {
  const starts: number[] = [0]
  if (typeof text === 'string') {
    for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) starts.push(at + 1)
  } else {
    const codes = text.codes
    for (let at = 0; at < codes.length; at++) if (codes[at] === 10) starts.push(at + 1)
  }
  starts.push(text.length + 1)
  return Int32Array.from(starts)
}

// The tokenizer worker; without one, long texts are tokenized here in slices.
const tokenizer = workerCalls<TokenSpans>(
  () => new Worker(new URL('./tokenWorker.ts', import.meta.url), { type: 'module' }),
  (data) => (data.spans ? (data.spans as TokenSpans) : new Error('tokenizing failed')),
)

/** Spans of a text for a tokenizer kind, worked out at once (the tokenizer worker's side). */
export function spansOf(text: string, kind: LanguageKind): TokenSpans {
  const job = new Job(text, kind)
  job.step(Infinity)
  return job.result.spans()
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
  const ranges: number[] = []
  let at = 0
  for (const s of segments) {
    if (s.isEmphasized && s.text.length > 0) ranges.push(at, at + s.text.length)
    at += s.text.length
  }
  return markRanges(tokens, ranges)
}

/**
 * Cuts tokens standing at `base` of their line where the changed stretches of the line
 * (`ranges`: [from, to) pairs in order) begin and end, marking the changed parts. Tokens and
 * stretches are walked together once, so a long line with many changed words stays linear.
 */
export function markRanges(tokens: readonly Token[], ranges: readonly number[], base = 0): Token[] {
  if (ranges.length === 0) return tokens as Token[]
  // touching stretches read as one
  const joined: number[] = []
  for (let k = 0; k < ranges.length; k += 2) {
    if (joined.length > 0 && joined[joined.length - 1] === ranges[k]) joined[joined.length - 1] = ranges[k + 1]
    else joined.push(ranges[k], ranges[k + 1])
  }
  const out: Token[] = []
  let pos = base
  let r = 0
  for (const token of tokens) {
    const end = pos + token.text.length
    for (let from = pos; from < end;) {
      while (r < joined.length && joined[r + 1] <= from) r += 2
      const inside = r < joined.length && joined[r] <= from
      const to = Math.min(end, r >= joined.length ? end : inside ? joined[r + 1] : joined[r])
      out.push({ text: token.text.slice(from - pos, to - pos), className: token.className, isEmphasized: inside })
      from = to
    }
    pos = end
  }
  return out
}
