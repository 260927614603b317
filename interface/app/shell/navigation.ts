// Where the window shows what: its tabs, the Changes tab's views, the inbox, and the sidebar.
// Menu actions, the palette, the tour and the areas' own panes move the window through these.
import { computed, ref } from 'vue'
import { repositoriesStore } from '../repositories/store'
import type { SidebarPane } from '../tour/keptState'
import { notify } from '../toast'
import { forgeStore } from './forge'
import { shellStore as store, type ChangesView, type Tab } from './shellStore'

/** The requests tab exists while the repository's forge tool (or, without a forge, either one) is installed. */
export const requestsTabExists = computed(() => {
  const tools = forgeStore.tools.value
  if (!tools) return true
  const forge = forgeStore.report.value.forge
  if (forge === 'gitHub') return tools.gh
  if (forge === 'gitLab') return tools.glab
  return tools.gh || tools.glab
})

export function showTab(tab: Tab): void {
  if (tab === 'requests' && !requestsTabExists.value) return
  store.inboxMode.value = false
  store.tab.value = tab
}

export function showView(view: ChangesView): void {
  store.inboxMode.value = false
  store.tab.value = 'changes'
  store.changesView.value = view
}

/** Into the inbox, or back to the repository the window showed before it. */
export function toggleInbox(): void {
  if (store.inboxMode.value) {
    store.inboxMode.value = false
    const back = store.inboxReturn.value
    if (back && back !== store.current.value && repositoriesStore.roots.value.includes(back)) repositoriesStore.open(back)
    return
  }
  if (!repositoriesStore.inboxOffered.value) return
  store.inboxReturn.value = store.current.value || null
  store.inboxMode.value = true
}

/** Says what a change did, and reads the repository again. */
export function changedWith(message: string): void {
  notify(message)
  void store.refresh()
}

// The sidebar's pane, as the window's splitter gives it once it has laid it out (null before);
// it collapses and expands by the menu, by the list emptying and filling, and by the tour.
export const sidebarPanel = ref<SidebarPane | null>(null)

export function expandSidebar(): void {
  if (sidebarPanel.value?.isCollapsed) sidebarPanel.value.expand()
}
