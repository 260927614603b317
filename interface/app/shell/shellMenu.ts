// The menu ids that are the shell's own: the tabs and the Changes tab's views, reading the
// repository again, sync, the terminal, the sidebar, the theme and closing. The window passes
// what lives in it (closing a file asks through its own dialog; the sidebar is its pane).
import { themeStore } from '../stores/theme'
import { fetchAction, openInTerminalAction, pullAction, pushAction, syncAction } from './actions'
import type { MenuTable } from './menuDispatch'
import { showTab, showView } from './navigation'
import { shellStore as store } from './shellStore'

export const shellMenuIds = [
  'close-file', 'close-window', 'refresh', 'fetch', 'pull', 'push', 'sync', 'stashes', 'open-in-terminal', 'tab-changes',
  'tab-branches', 'tab-stashes', 'tab-worktrees', 'tab-stack', 'view-working-tree', 'view-unpushed', 'view-branch',
  'view-history', 'toggle-sidebar', 'toggle-theme',
] as const

export function shellMenu(window: { closeFile(): void; closeWindow(): void; toggleSidebar(): void }): Pick<MenuTable, (typeof shellMenuIds)[number]> {
  return {
    'close-file': () => window.closeFile(),
    'close-window': () => window.closeWindow(),
    refresh: () => {
      store.tokens.requests += 1
      void store.countOpenChanges(true)
      void store.refresh()
    },
    fetch: () => void fetchAction(),
    pull: () => void pullAction(),
    push: () => void pushAction(),
    sync: () => void syncAction(),
    stashes: () => showTab('stashes'),
    'open-in-terminal': () => void openInTerminalAction(),
    'tab-changes': () => showTab('changes'),
    'tab-branches': () => showTab('branches'),
    'tab-stashes': () => showTab('stashes'),
    'tab-worktrees': () => showTab('worktrees'),
    'tab-stack': () => showTab('requests'),
    'view-working-tree': () => showView('workingTree'),
    'view-unpushed': () => showView('unpushed'),
    'view-branch': () => showView('branch'),
    'view-history': () => showView('history'),
    'toggle-sidebar': () => window.toggleSidebar(),
    'toggle-theme': themeStore.toggle,
  }
}
