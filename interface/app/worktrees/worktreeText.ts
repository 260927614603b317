// What the worktree screens say: names of rows, default addresses, and the sentences of the
// conversion, flattening and removal dialogs, built from the plans the backend answers.
import type { Flattening, IgnoredFiles, LayoutConversion, Worktree, WorktreeLayout } from '../records'
import { homeRelative } from '../repositories/names'

/** The branch, or the first seven characters of the commit for a detached checkout. */
export function worktreeName(tree: Pick<Worktree, 'branch' | 'head'>): string {
  return tree.branch ?? tree.head.slice(0, 7)
}

/** The last non-empty component of a path ('' for none). */
export function lastComponent(path: string): string {
  const parts = path.split('/').filter((part) => part !== '' && part !== '.')
  const last = parts[parts.length - 1] ?? ''
  return last === '..' ? '' : last
}

/** The address a checkout is offered when none is stored: its folder under `.localhost`. */
export function defaultUrl(path: string): string {
  const name = lastComponent(path)
  return name ? `https://${name}.localhost` : ''
}

/** The folder that holds `.git` and `worktrees`: the home without its last component. */
export function containerOf(home: string): string {
  const at = home.replace(/\/+$/, '').lastIndexOf('/')
  return at <= 0 ? '/' : home.slice(0, at)
}

/** The worktrees the pane lists: not the main one (the bare repository in the layout) and not hidden. */
export function shownWorktrees(worktrees: readonly Worktree[], hidden: ReadonlySet<string>): Worktree[] {
  return worktrees.filter((tree) => !tree.isMain && !hidden.has(tree.path))
}

export type ListState = 'reading' | 'error' | 'notSetUp' | 'none' | 'rows'

/** Which of the list's states shows, the first that applies. */
export function listState(options: {
  loaded: boolean
  error: string | null
  layout: WorktreeLayout | null
  shown: number
  orphanRuns?: number
}): ListState {
  if (!options.loaded) return 'reading'
  if (options.error) return 'error'
  if (options.layout && !options.layout.isEnforced && options.shown === 0) return 'notSetUp'
  if (options.layout && options.shown === 0 && (options.orphanRuns ?? 0) === 0) return 'none'
  return 'rows'
}

/** The strip over the rows of a clone that is not laid out yet. */
export function notSetUpStrip(shown: number): string {
  return `Not set up for worktrees yet. Setting up moves this checkout and brings ${shown === 1 ? 'this worktree' : 'these worktrees'} in beside it.`
}

// The sentences below write paths as the rows do: the home folder (`home`) as "~".

/** The paragraphs the new-worktree dialog shows in place of its form before conversion. */
export function conversionParagraphs(layout: WorktreeLayout, plan: LayoutConversion, home: string): string[] {
  const shown = (path: string) => homeRelative(path, home)
  const container = shown(containerOf(layout.home))
  let moves = `Setting that up moves your checkout to ${shown(plan.main.to)} — every file, including changes you haven't committed`
  if (plan.strays.length > 0) {
    moves += ` — and moves ${plan.strays.map((stray) => `${shown(stray.from)} to ${stray.name}`).join(', ')}`
  }
  moves += '.'
  const paragraphs = [
    "This repository isn't laid out for worktrees yet.",
    `Velmor keeps every checkout of a repository together: ${container}/.git holds the history, and each checkout lives in ${shown(layout.home)}.`,
    moves,
    'Anything pointing at the old folder — your editor, a running dev server — will need to point at the new one.',
  ]
  return paragraphs
}

/** The paragraphs of the flatten dialog, before its refusal. */
export function flatteningParagraphs(plan: Flattening, home: string): string[] {
  const shown = (path: string) => homeRelative(path, home)
  const paragraphs = [
    'Stop keeping worktrees, and make this checkout the repository again.',
    `Your checkout at ${shown(plan.from)} moves up to ${shown(plan.to)} — every file, including changes you haven't committed — and the repository is an ordinary clone again, on ${plan.branch || 'its branch'}.`,
  ]
  if (plan.others.length === 1) {
    paragraphs.push(`The other worktree is removed — ${shown(plan.others[0].path)} — and its branch stays. Nothing uncommitted is removed: this is refused while any of them holds work.`)
  } else if (plan.others.length > 1) {
    paragraphs.push(`The other worktrees are removed — ${plan.others.map((o) => shown(o.path)).join(', ')} — and their branches stay. Nothing uncommitted is removed: this is refused while any of them holds work.`)
  }
  paragraphs.push('Anything pointing at the old folder — your editor, a running dev server — will need to point at the new one. Setting worktrees up again later moves it back.')
  return paragraphs
}

/** The first sentence of the remove dialog. */
export function removalSentence(tree: Pick<Worktree, 'path' | 'branch'>, home: string): string {
  const branch = tree.branch ? `The branch ${tree.branch} stays` : 'The branch it is on stays'
  return `${homeRelative(tree.path, home)} goes. ${branch} — a worktree is a place to work, and being done with the place is not being done with the work.`
}

/** What the remove dialog says of the ignored files git deletes with the worktree. */
export function ignoredSentence(ignored: Pick<IgnoredFiles, 'count' | 'first'>): string {
  const files = ignored.count === 1 ? '1 ignored file' : `${ignored.count} ignored files`
  const rest = ignored.count - ignored.first.length
  const named = ignored.first.join(', ') + (rest > 0 ? ` and ${rest} more` : '')
  return `Removing it also deletes ${files} that git does not keep — ${named}. Move any you want to keep out of the folder first.`
}

/** The forced removal's button: the number of files it deletes. */
export function deleteLabel(count: number): string {
  return `Delete ${count} ${count === 1 ? 'file' : 'files'} and remove it`
}

/** The move among a conversion's whose old folder is `root`, if any. */
export function moveFrom(plan: LayoutConversion, root: string): { from: string; to: string } | null {
  return [plan.main, ...plan.strays].find((move) => move.from === root) ?? null
}
