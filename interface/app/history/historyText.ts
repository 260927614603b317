// Small texts of the history views: a changed file's badge and the runs of blame lines that
// one commit owns.
import type { BlameLine, ChangeKind } from '../records'

export function fileBadge(kind: ChangeKind): { letter: string; className: string } {
  switch (kind) {
    case 'added':
      return { letter: 'A', className: 'text-added-strong' }
    case 'deleted':
      return { letter: 'D', className: 'text-removed-strong' }
    case 'renamed':
      return { letter: 'R', className: '' }
    default:
      return { letter: 'M', className: '' }
  }
}

/** Whether a blame line starts a run of consecutive lines from one commit. */
export function startsRun(lines: readonly BlameLine[], index: number): boolean {
  return index === 0 || lines[index - 1].commitHash !== lines[index].commitHash
}
