// The answer worker's side of a merge window's choices. Taking ours or theirs for one conflict
// changes only that conflict's rows of the result pane: the chunks, their rows and both sides
// stay as they were. The worker keeps a digest of what stays for each merge view it passed on,
// and when the view answered for a choice has the same, the page is handed only the result
// rows of the chunk that was chosen rather than the whole view again (megabytes for a long
// file, and a long task each time the page took them in).
import { columnRows, isColumnsView, paneRows, type LayoutColumns, type PaneLine } from './mergeColumns'

// a merge view as the page asks for it: its panes as columns
interface ColumnsView {
  path: string
  shape: string
  chunks: unknown[]
  layout: LayoutColumns
}

/** What a call for a merge view asks of the worker: the view it keeps under `hold`, and the rows [from, to) of a choice. */
export interface MergeAsk {
  hold: string
  rows?: [number, number]
}

/** The rows of the result pane a choice changed, answered in place of the whole view. */
export interface MergeRows {
  __mergeRows: true
  from: number
  lines: PaneLine[]
}

export function isMergeRows(value: unknown): value is MergeRows {
  return typeof value === 'object' && value !== null && (value as { __mergeRows?: unknown }).__mergeRows === true
}

// one merge window per page, and rarely more than a few views held. A whole view's digest is
// made when first needed (or when the worker is idle, see `digestKept`), not before the view is
// passed on: over a long file's sides it held the window's first rows back.
const KEPT = 4
const kept = new Map<string, string | (() => string)>()

const digestOf = (hold: string): string | undefined => {
  const held = kept.get(hold)
  if (typeof held !== 'function') return held
  const digest = held()
  kept.set(hold, digest)
  return digest
}

/** Makes the digests of the views passed on whole that are not made yet. */
export function digestKept(): void {
  for (const hold of kept.keys()) digestOf(hold)
}

const isViewOfColumns = (value: unknown): value is ColumnsView => isColumnsView(value) && Array.isArray((value as { chunks?: unknown }).chunks)

// Two 32-bit FNV-1a hashes with different seeds over the same text: a chance match of both
// is far below any other way the view could go stale.
class Digest {
  private a = 0x811c9dc5
  private b = 0x050c5d1f
  add(text: string): void {
    let a = this.a
    let b = this.b
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i)
      a = Math.imul(a ^ c, 0x01000193)
      b = Math.imul(b ^ c, 0x01000193) ^ (b >>> 15)
    }
    // a separator no text holds, so ["ab", "c"] and ["a", "bc"] differ
    this.a = Math.imul(a ^ 0x1ffff, 0x01000193)
    this.b = Math.imul(b ^ 0x1ffff, 0x01000193)
  }
  value(): string {
    return `${(this.a >>> 0).toString(16)}.${(this.b >>> 0).toString(16)}`
  }
}

/**
 * What a choice of ours or theirs cannot change: the path, the chunks and their rows, and both
 * sides' panes. With these the same, the result rows outside the chosen chunk are too: each
 * chunk's result rows follow from its own lines and its own choice.
 */
export function sidesDigest(view: ColumnsView): string {
  const d = new Digest()
  d.add(view.path)
  d.add(view.shape)
  d.add(JSON.stringify(view.chunks))
  d.add(JSON.stringify(view.layout.chunkStarts))
  d.add(JSON.stringify(view.layout.chunkHeights))
  for (const pane of [view.layout.ours, view.layout.theirs]) {
    d.add(JSON.stringify(pane.counts))
    d.add(pane.text)
  }
  return d.value()
}

/**
 * The answer to pass on for a merge view `value` asked with `ask`: the result rows of the
 * choice when the view kept under its hold has the same sides, else null (the whole view goes).
 * Either way the view's digest is kept for the next choice.
 */
export function mergeAnswer(ask: MergeAsk, value: unknown): MergeRows | null {
  if (!isViewOfColumns(value)) return null
  if (!ask.rows) {
    // the view goes whole: its digest waits (the view's own fields, which packing replaces)
    const view = { ...value }
    keep(ask.hold, () => sidesDigest(view))
    return null
  }
  const digest = sidesDigest(value)
  const before = digestOf(ask.hold)
  keep(ask.hold, digest)
  if (before !== digest) return null
  const [from, to] = ask.rows
  if (from < 0 || to < from || to > columnRows(value.layout)) return null
  return { __mergeRows: true, from, lines: paneRows(value.layout, 'result', from, to) }
}

function keep(hold: string, digest: string | (() => string)): void {
  kept.delete(hold)
  kept.set(hold, digest)
  while (kept.size > KEPT) kept.delete(kept.keys().next().value!)
}
