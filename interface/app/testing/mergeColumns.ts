// A merge view of rows written as the backend writes it for the answer worker: each pane's
// lines that are not fillers joined by line feeds, and how many of them each chunk shows.
import type { LayoutColumns, PaneLine } from '../../framework/mergeColumns'

interface RowsView {
  layout: { ours: PaneLine[]; result: PaneLine[]; theirs: PaneLine[]; chunkStarts: number[]; chunkHeights: number[] }
}

export function columnsOf<V extends RowsView>(view: V): Omit<V, 'layout'> & { layout: LayoutColumns } {
  const pane = (lines: PaneLine[]) => {
    const counts = view.layout.chunkHeights.map(() => 0)
    const texts: string[] = []
    for (const line of lines) {
      if (line.isFiller) continue
      counts[line.chunkIndex]++
      texts.push(line.text)
    }
    return { text: texts.join('\n'), counts }
  }
  const { chunkStarts, chunkHeights } = view.layout
  return {
    ...structuredClone(view),
    layout: { __columns: 'panes', ours: pane(view.layout.ours), result: pane(view.layout.result), theirs: pane(view.layout.theirs), chunkStarts: [...chunkStarts], chunkHeights: [...chunkHeights] },
  }
}
