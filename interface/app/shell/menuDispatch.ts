// Where a menu id goes. The native menu's `menu` event, the keyboard fallback and the command
// palette all dispatch through one table; the shell installs it, with every area's entries.
import { recordPick } from '../palette/ranking'

export const menuIds = [
  'settings', 'repository-settings', 'shortcuts', 'about', 'support', 'check-for-updates', 'add-repository',
  'clone-repository', 'create-repository', 'commit', 'commit-and-push', 'close-file', 'close-window', 'new-branch',
  'switch-branch', 'pull-in', 'prune', 'new-worktree', 'refresh', 'fetch', 'pull', 'push', 'sync', 'stashes',
  'remotes', 'tags', 'find', 'command-palette', 'blame', 'reflog', 'open-in-terminal', 'continue-operation',
  'abort-operation', 'view-inbox', 'tab-changes', 'tab-branches', 'tab-stashes', 'tab-worktrees', 'tab-stack',
  'view-working-tree', 'view-unpushed', 'view-branch', 'view-history', 'toggle-sidebar', 'toggle-theme',
] as const
export type MenuId = (typeof menuIds)[number]

export type MenuTable = Record<MenuId, () => void>

let installed: Partial<MenuTable> = {}

/** Makes `table` the one every menu id goes through (the shell's, with every area's entries). */
export function installMenuTable(table: MenuTable): void {
  installed = table
}

/** Runs the action of `id`; an id without an entry does nothing. */
export function runMenuAction(id: string): void {
  const action = (installed as Record<string, (() => void) | undefined>)[id]
  action?.()
}

/** Notes the id as a palette pick, then runs its action. */
export function dispatchMenu(id: string): void {
  recordPick(id)
  runMenuAction(id)
}
