// What the window does when the worktree screens report back: hiding a worktree that was
// removed or whose folder vanished, showing it again when its removal failed, and following
// a checkout that moved (conversion, flattening, or a root whose folder has gone). The
// hooks that run around these operations plug in through `worktreeHooks`.
import type { Flattening, LayoutConversion, Worktree } from '../records'
import { homeRelative } from '../repositories/names'
import { repositoriesStore } from '../repositories/store'
import { shellHooks, shellStore } from '../shell/shellStore'
import { moveSettings } from '../stores/repositorySettings'
import { keys, writeJson } from '../stores/storage'
import { notify } from '../toast'
import { moveFrom } from './worktreeText'

/**
 * The steps the repository's worktree hooks and setup commands take. Each is awaited where
 * the dialogs call it; until the hooks are installed they do nothing.
 */
export const worktreeHooks = {
  /** Runs before a worktree is removed (the remove hook). */
  beforeRemoving: async (_tree: Worktree): Promise<void> => {},
  /** Runs before flattening starts (the before-flatten hook). */
  beforeFlattening: async (_plan: Flattening): Promise<void> => {},
  /** After a worktree was made (the create hook). */
  created: (_path: string, _branch: string): void => {},
  /** After the checkouts moved into the layout (the setup hook). */
  converted: (_conversion: LayoutConversion): void => {},
  /** After flattening (the flatten hook). */
  flattened: (_plan: Flattening): void => {},
  /** A repository's own create command runs instead of git worktree add. */
  setUp: (_branch: string, _command: string): void => {},
  /** The setup runs kept under a path or branch are no longer wanted. */
  forgetRuns: (_keys: string[]): void => {},
}

const shown = (path: string) => homeRelative(path, repositoriesStore.home.value)

/** The window stops offering a worktree until git stops listing it. */
export function hideWorktree(path: string): void {
  const store = shellStore
  store.removing.add(path)
  const root = store.current.value
  if (store.worktreeFor.value[root] === path) {
    const next = { ...store.worktreeFor.value }
    delete next[root]
    store.worktreeFor.value = next
    try {
      writeJson(keys.worktreeFor, next)
    } catch {
      // the map still applies to this window
    }
  }
  if (store.focus.value?.section === path) store.unfocus()
  if (store.selection.value?.section === path) store.selection.value = null
  const branch = store.worktrees.value.find((w) => w.path === path)?.branch
  worktreeHooks.forgetRuns(branch ? [path, branch] : [path])
  store.worktrees.value = store.worktrees.value.filter((w) => w.path !== path)
  store.worktreeChanges.value = store.worktreeChanges.value.filter((w) => w.path !== path)
}

/** A removal failed: the worktree is offered again. */
export function showWorktree(path: string): void {
  shellStore.removing.delete(path)
  void shellStore.refresh()
}

/** The window's checkout is now at `to`: settings, the repository list and the window follow. */
export function followMovedCheckout(label: string, from: string, to: string): void {
  moveSettings(from, to)
  repositoriesStore.replace(from, to)
  notify(`${label} — this checkout is now at ${shown(to)}`)
  void shellStore.refresh()
}

/** After a conversion: the window follows its checkout when it moved, then the setup hook. */
export function afterConversion(conversion: LayoutConversion): void {
  const move = moveFrom(conversion, shellStore.current.value)
  if (move && move.from !== move.to) followMovedCheckout('Set up for worktrees', move.from, move.to)
  else void shellStore.refresh()
  worktreeHooks.converted(conversion)
}

/** After flattening: the window follows when it was on a checkout that went, then the flatten hook. */
export function afterFlattening(plan: Flattening): void {
  const root = shellStore.current.value
  if (root === plan.from || plan.others.some((other) => other.path === root)) {
    followMovedCheckout('Flattened', root, plan.to)
  } else {
    const target = shellStore.worktreeFor.value[root]
    if (target) hideWorktree(target)
    notify(`Flattened — the repository is at ${shown(plan.to)}`)
    void shellStore.refresh()
  }
  worktreeHooks.flattened(plan)
}

// A worktree whose folder vanished under the window, and a root that moved away.
shellHooks.worktreeVanished = hideWorktree
shellHooks.checkoutMoved = (root: string, to: string) => followMovedCheckout('This checkout moved', root, to)
