// A merge view of rows written as the backend writes it for the answer worker: each pane's
// lines that are not fillers joined by line feeds, and how many of them each chunk shows.
import type { LayoutColumns, PaneLine } from '../../framework/mergeColumns'

interface RowsView {
  layout: { ours: PaneLine[]; result: PaneLine[]; theirs: PaneLine[]; chunkStarts: number[]; chunkHeights: number[] }
}

/** With `first`, as the backend writes a view's first rows: only rows before `first` carry their text. */
export function columnsOf<V extends RowsView>(view: V, first?: number): Omit<V, 'layout'> & { layout: LayoutColumns } {
  const rows = view.layout.result.length
  const cut = first === undefined || first >= rows ? rows : first
  const pane = (lines: PaneLine[]) => {
    const counts = view.layout.chunkHeights.map(() => 0)
    const texts: string[] = []
    lines.forEach((line, row) => {
      if (line.isFiller) return
      counts[line.chunkIndex]++
      if (row < cut) texts.push(line.text)
    })
    return { text: texts.join('\n'), counts }
  }
  const { chunkStarts, chunkHeights } = view.layout
  return {
    ...structuredClone(view),
    layout: {
      __columns: 'panes', ...(cut < rows ? { __first: cut } : {}),
      ours: pane(view.layout.ours), result: pane(view.layout.result), theirs: pane(view.layout.theirs), chunkStarts: [...chunkStarts], chunkHeights: [...chunkHeights],
    },
  }
}
