// Inside the hint layer's tooltip root: makes the held element the root's trigger, so the root's
// own closing (a scroll around it, the pointer leaving it and its text) follows that element.
import { defineComponent, onBeforeUnmount, watchEffect } from 'vue'
import { injectTooltipProviderContext, injectTooltipRootContext } from 'reka-ui'
import { hintLayer, holdProvider } from './hintLayer'

export const HintAnchor = defineComponent({
  name: 'HintAnchor',
  setup() {
    const root = injectTooltipRootContext()
    holdProvider(injectTooltipProviderContext())
    hintLayer.contentId = root.contentId
    watchEffect(() => {
      const anchor = hintLayer.anchor
      if (anchor && root.trigger.value !== anchor) root.onTriggerChange(anchor)
    })
    onBeforeUnmount(() => holdProvider(null))
    return () => null
  },
})
