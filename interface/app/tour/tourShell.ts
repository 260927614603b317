// The guided tour over the sample workspace: the user's own repositories are out of reach while
// it shows and come back exactly as they were when it closes, with the choices it found stored. Its steps move the window through
// the shell; one of them shows the sidebar collapsing and coming back, on a timer of its own.
import { ref } from 'vue'
import { setSampleWorkspace } from '../api'
import { paletteOpen, paletteSeed, openPalette } from '../palette/paletteOpening'
import { repositoriesStore } from '../repositories/store'
import { expandSidebar, showTab, sidebarPanel } from '../shell/navigation'
import { shellStore as store } from '../shell/shellStore'
import { displayShortcut } from '../shortcutText'
import { sampleRoots } from '../stores/repositorySettings'
import { keys, writeText } from '../stores/storage'
import { hookEditorShown } from '../worktrees/hooks'
import { listenForOutput } from '../worktrees/setupRuns'
import { keepUserState } from './keptState'
import { sampleHooks, sampleWorkspace, type Variant } from './sample'
import { tourSteps } from './steps'

export const tourOpen = ref(false)
let variantBefore: Variant = 'off'

function useVariant(variant: Variant): void {
  sampleWorkspace.variant.value = variant
  const on = variant !== 'off'
  setSampleWorkspace(on ? sampleHooks.api : null)
  repositoriesStore.setSample(on ? sampleHooks.repositories : null)
  sampleRoots.value = on ? sampleWorkspace.roots() : []
  if (!on) listenForOutput()
  store.inboxMode.value = false
  void store.refresh()
}

let demonstration = 0
async function demonstrateSidebar(): Promise<void> {
  const mine = ++demonstration
  const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))
  await wait(2200)
  for (const collapse of [true, false, true, false]) {
    if (mine !== demonstration) return
    if (collapse) sidebarPanel.value?.collapse()
    else expandSidebar()
    await wait(700)
  }
  if (mine === demonstration) expandSidebar()
}

export const tourStepList = tourSteps({
  demonstrateSidebar: () => void demonstrateSidebar(),
  stopSidebarDemonstration: () => {
    demonstration += 1
    expandSidebar()
  },
  setInboxMode: (on) => { store.inboxMode.value = on },
  showTab: (tab) => showTab(tab),
  showHookEditor: (shown) => { hookEditorShown.value = shown },
  openPalette: (seed) => {
    paletteSeed.value = seed ?? ''
    if (seed === null) paletteOpen.value = false
    else openPalette('all')
  },
}, displayShortcut)

// What the tour found of the user's own (stored choices, the sidebar), put back when it closes.
let putBackUserState: (() => Promise<void>) | null = null

export function openTour(): void {
  if (!tourOpen.value) putBackUserState = keepUserState(() => sidebarPanel.value)
  variantBefore = sampleWorkspace.variant.value
  useVariant('full')
  tourOpen.value = true
  try {
    writeText(keys.introduced, 'true')
  } catch {
    // it opens again next time
  }
}

export function closeTour(): void {
  tourOpen.value = false
  paletteOpen.value = false
  paletteSeed.value = ''
  useVariant(variantBefore)
  void putBackUserState?.()
  putBackUserState = null
}
