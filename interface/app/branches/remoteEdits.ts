// The Remotes dialog's decisions: whether a new remote may be added, and what saving an edit
// runs and reports.
import type { Remote } from '../records'

export function canAddRemote(name: string, url: string, remotes: readonly Remote[]): boolean {
  const trimmed = name.trim()
  return trimmed !== '' && url.trim() !== '' && !remotes.some((remote) => remote.name === trimmed)
}

export interface RemoteEdit { original: string; name: string; url: string }

export interface EditPlan {
  rename: { from: string; to: string } | null
  retarget: { name: string; url: string } | null
  message: string
}

/** What saving runs, or null when nothing changed (a blank field is no change). */
export function planEdit(edit: RemoteEdit, remotes: readonly Remote[]): EditPlan | null {
  const name = edit.name.trim()
  const url = edit.url.trim()
  const listed = remotes.find((remote) => remote.name === edit.original)
  const renamed = name !== '' && name !== edit.original
  const retargeted = url !== '' && url !== (listed?.fetchUrl ?? '')
  if (!renamed && !retargeted) return null
  const parts: string[] = []
  if (renamed) parts.push(`renamed to ${name}`)
  if (retargeted) parts.push('retargeted')
  return {
    rename: renamed ? { from: edit.original, to: name } : null,
    retarget: retargeted ? { name: renamed ? name : edit.original, url } : null,
    message: `${edit.original} ${parts.join(' and ')}`,
  }
}
