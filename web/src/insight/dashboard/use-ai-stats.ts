// The AI usage card's figures: asked when the card shows and every 30 s while it does; a failed
// request keeps what was shown (at first: zeroes and a daily limit of 20).
import { useEffect, useState } from "react";

import { getAIStats, type AiStats } from "../insight-bridge";

const REFRESH_MS = 30_000;
const INITIAL: AiStats = { tokensUsed: 0, cacheHits: 0, dailyUsed: 0, dailyLimit: 20, cost: 0, share: 0, level: "low" };

export function useAiStats(): AiStats {
  const [stats, setStats] = useState<AiStats>(INITIAL);
  useEffect(() => {
    let left = false;
    const load = () =>
      getAIStats().then(
        (next) => !left && setStats(next),
        () => undefined,
      );
    void load();
    const timer = setInterval(() => void load(), REFRESH_MS);
    return () => {
      left = true;
      clearInterval(timer);
    };
  }, []);
  return stats;
}
