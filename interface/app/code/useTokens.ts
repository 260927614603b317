// Syntax tokens of one column of a pane, tokenized as one text in slices; rows show plain text
// until their colours are ready.
import { onBeforeUnmount, shallowRef, watch } from 'vue'
import { sameText, type AnyText } from '../../framework/packedText'
import { joinLines, tokenizeInSlices, type Token, type TokenizedText } from './tokenize'

const LARGE = 5000

export interface ColumnTokens {
  /** Tokens of row `i`, or null when that row has no line in this column. */
  line(i: number): Token[] | null
  /** Tokens of characters [from, to) of row `i`'s line (a long line's stretch in view). */
  stretch(i: number, from: number, to: number): Token[] | null
}

/** A column's lines already joined into one text, with each row's line in it (-1: none). */
export interface JoinedColumn {
  text: AnyText
  positions: Int32Array
  any: boolean
}

type Lines = readonly (string | null | undefined)[]

function joined(lines: Lines | JoinedColumn): JoinedColumn {
  return Array.isArray(lines) ? joinLines(lines) : (lines as JoinedColumn)
}

function sameLines(a: Lines | JoinedColumn, b: Lines | JoinedColumn): boolean {
  if (Array.isArray(a) !== Array.isArray(b)) return false
  if (!Array.isArray(a)) {
    const x = a as JoinedColumn
    const y = b as JoinedColumn
    if (!sameText(x.text, y.text) || x.positions.length !== y.positions.length) return false
    for (let i = 0; i < x.positions.length; i++) if (x.positions[i] !== y.positions[i]) return false
    return true
  }
  const x = a as Lines
  const y = b as Lines
  return x.length === y.length && x.every((line, i) => line === y[i])
}

function lengthOf(lines: Lines | JoinedColumn): number {
  return Array.isArray(lines) ? lines.length : (lines as JoinedColumn).positions.length
}

/**
 * `frames`: how many frames a large text's rows are drawn plain before its colours are looked
 * for; a pane's columns each wait their own number, so that each is drawn again in a task of
 * its own.
 */
export function useColumnTokens(
  lines: () => Lines | JoinedColumn,
  path: () => string | null | undefined,
  frames = 1,
) {
  const tokens = shallowRef<ColumnTokens | null>(null)
  let cancel: () => void = () => {}

  const wrap = (tokenized: TokenizedText, positions: Int32Array): ColumnTokens => ({
    line: (i) => (positions[i] === undefined || positions[i] < 0 ? null : tokenized.line(positions[i])),
    stretch: (i, from, to) => (positions[i] === undefined || positions[i] < 0 ? null : tokenized.lineStretch(positions[i], from, to)),
  })

  function start(current: Lines | JoinedColumn, currentPath: string | null | undefined): void {
    const { text, positions, any } = joined(current)
    if (!any) {
      tokens.value = { line: () => null, stretch: () => null }
      return
    }
    const started = tokenizeInSlices(text, currentPath, (done) => {
      tokens.value = wrap(done, positions)
    })
    cancel = started.cancel
    tokens.value = started.now ? wrap(started.now, positions) : null
  }

  let previous: { lines: Lines | JoinedColumn; path: string | null | undefined } | null = null
  const unchanged = (current: Lines | JoinedColumn, currentPath: string | null | undefined) =>
    previous !== null && previous.path === currentPath && sameLines(previous.lines, current)

  watch(
    [lines, path],
    ([current, currentPath]) => {
      // a new answer with the same lines (the other panes of a merge after a choice) keeps its colours
      if (unchanged(current, currentPath)) return
      previous = { lines: current, path: currentPath }
      cancel()
      if (lengthOf(current) <= LARGE) {
        start(current, currentPath)
        return
      }
      // A large file shows its rows first; joining and tokenizing follow in tasks of their own,
      // once the frame with the rows is drawn (a task queued at once often ran before it).
      tokens.value = null
      let cancelled = false
      let timer: ReturnType<typeof setTimeout> | undefined
      const later = () => {
        timer = setTimeout(() => {
          if (!cancelled) start(current, currentPath)
        }, 0)
      }
      let frame = 0
      const wait = (left: number) => {
        frame = requestAnimationFrame(() => (left > 1 ? wait(left - 1) : later()))
      }
      if (typeof requestAnimationFrame === 'function') wait(frames)
      else later()
      cancel = () => {
        cancelled = true
        if (frame) cancelAnimationFrame(frame)
        clearTimeout(timer)
      }
    },
    { immediate: true },
  )
  onBeforeUnmount(() => cancel())
  return tokens
}
