// The end of a long column: cards beyond those drawn are drawn in batches as this mark comes near
// the screen, so a board of a thousand cards draws (and measures its drop targets while a card is
// dragged) only what can be seen.
import { useEffect, useRef } from "react";

export function MoreCards({ hidden, onNear }: { hidden: number; onNear: () => void }) {
  const mark = useRef<HTMLDivElement>(null);
  const near = useRef(onNear);
  near.current = onNear;
  useEffect(() => {
    const node = mark.current;
    if (!node) return;
    const seen = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) near.current();
    }, { rootMargin: "600px 0px" });
    seen.observe(node);
    return () => seen.disconnect();
  }, []);
  return <div ref={mark} data-more-cards={hidden} aria-hidden="true" className="h-4" />;
}
